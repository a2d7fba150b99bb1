// The stand-in's QMWServices operations: logins, logoffs and audit records, kept in the store.
#pragma once

#include "Store.h"
#include "soapQMWServicesServiceService.h"

#include <chrono>
#include <string>

namespace lumivera::vendor {

// The path of the service on the vendor host; "?wsdl" after it asks for the WSDL.
inline constexpr const char *kServicePath = "/lumivera/webservices/QMWServices.jws";

// Answers requests on the soap context it owns (the generated base class frees it): the listener's, or
// a copy of it for one connection.
class VendorService : public QMWServicesServiceService {
public:
    // hashIterations: what a login of an unknown user costs, like that of a technician of the store;
    // replyTime: how long a connection has for the service's work and the reply once its request is in.
    VendorService(Store &store, int hashIterations, std::chrono::seconds replyTime);
    // For one connection that the listener has just accepted: a copy of its context, socket included.
    explicit VendorService(const VendorService &listener);
    VendorService &operator=(const VendorService &) = delete;

    // The document served at "?wsdl"; its address names this service's host and port once they are known.
    const std::string &wsdl() const { return wsdl_; }
    void publishAt(const std::string &host, int port);

    int Wsloginpglumivera(const std::string &user, const std::string &password, const std::string &server,
                          const std::string &port, std::string &reply) override;
    int Wslogoffpglumivera(const std::string &key, std::string &reply) override;
    int Wsgravalogpglumivera(const std::string &key, const std::string &contract, const std::string &database,
                             const std::string &kind, const std::string &content,
                             std::string &reply) override;

    // One request per connection. Unlike the generated loop, a POST whose body is no SOAP envelope gets
    // a fault: gSOAP would leave it to plug-ins and, without one, hang up without a word.
    int serve() override;
    // Refuses every path but the service's before the operation is read.
    int dispatch() override;

private:
    // Turns a failure of the store into a fault instead of letting it unwind through gSOAP.
    template <typename Operation> int guarded(Operation &&operation);

    Store &store_;
    int hashIterations_;
    std::chrono::seconds replyTime_;
    std::string wsdl_;
};

} // namespace lumivera::vendor
