// The transport of the vendor web-service calls: one gSOAP context with verified HTTPS, bounded waits
// and the words for what went wrong.
#pragma once

#include <QString>
#include <memory>
#include <stdexcept>
#include <string>

struct soap;

// Any failure of a vendor-service call: connection, TLS, time-out, or a fault that the service returned.
class EWebServiceException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace lumivera::webservice {

struct Settings {
    QString host;           // vendor host, optionally ":port"
    QString caFile;         // PEM file of further CAs to trust (a private CA); empty: the system's alone
    int connectTimeout = 0; // seconds
    int sendTimeout = 0;
    int recvTimeout = 0;
};

// The "webservice/" settings: host (default "localhost"), cafile (default empty), connect_timeout (10),
// send_timeout (30), recv_timeout (30). A timeout that is not a positive number of seconds takes its
// default, since gSOAP reads 0 as "wait for ever".
Settings readSettings();

// The "client object" of a proxy: owns the gSOAP context that its calls run on.
class Transport {
public:
    explicit Transport(Settings ASettings = readSettings());
    ~Transport();
    Transport(const Transport &) = delete;
    Transport &operator=(const Transport &) = delete;

    const Settings &settings() const { return FSettings; }
    struct soap *context() const {
        return FSoap.get();
    }

    // The body of a GET of AUrl (the WSDL); throws EWebServiceException.
    std::string get(const std::string &AUrl);
    // Frees what the last call left in the context.
    void reset();
    // The exception for the call to AEndpoint that has just failed on this context.
    EWebServiceException failure(const std::string &AEndpoint) const;

private:
    struct Free {
        void operator()(struct soap *ASoap) const noexcept;
    };
    Settings FSettings;
    std::string FCaFile;
    std::unique_ptr<struct soap, Free> FSoap;
};

} // namespace lumivera::webservice
