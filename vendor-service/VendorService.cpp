// The stand-in's QMWServices operations: logins, logoffs and audit records, kept in the store.
#include "VendorService.h"

#include "Log.h"
#include "soap/SoapWsdl.h"
#include "soap/WebServiceDeadline.h"

#include <initializer_list>
#include <semaphore>
#include <string_view>
#include <thread>
#include <utility>

namespace lumivera::vendor {
namespace {

// The same words for an unknown user and a wrong password, so that neither is told apart.
constexpr const char *kLoginRefused = "ERRO: Usuário ou senha inválidos";
constexpr const char *kUnknownSession = "Sessão desconhecida ou já encerrada";

// The program keeps the login reply less "|<level>" as its session key and sends that as Chave:
// "<key>|<technician>". Without the separator there is no technician, and no session matches.
std::pair<std::string, std::string> splitChave(const std::string &chave) {
    const auto bar = chave.find('|');
    if (bar == std::string::npos)
        return {chave, {}};
    return {chave.substr(0, bar), chave.substr(bar + 1)};
}

// The longest value each part may have, in bytes: a session key is 64 hex digits, "|" and a technician's
// name; a server is a host name or address, a port a number; a database name fits PostgreSQL's 63 bytes.
// The audit content keeps the request's own limit: a journal of grid edits can run to megabytes.
struct Part {
    const char *name;
    const std::string &value;
    std::size_t limit;
};
constexpr std::size_t kNameLimit = 64;
constexpr std::size_t kKeyLimit = 64 + 1 + kNameLimit;

// A fault naming the first part over its limit, or SOAP_OK.
int checkSizes(struct soap *soap, std::initializer_list<Part> parts) {
    for (const Part &p : parts)
        if (p.value.size() > p.limit)
            return soap_sender_fault(soap,
                                     (std::string("Campo ") + p.name + " longo demais (máximo " +
                                      std::to_string(p.limit) + " bytes)")
                                         .c_str(),
                                     nullptr);
    return SOAP_OK;
}

// Password hashing is the service's one costly step: a burst of logins takes at most half the cores, so
// that audit records and logoffs keep being answered meanwhile.
class HashingSlot {
public:
    explicit HashingSlot(std::chrono::steady_clock::duration wait)
        : taken_(slots().try_acquire_for(wait)) {}
    ~HashingSlot() {
        if (taken_)
            slots().release();
    }
    HashingSlot(const HashingSlot &) = delete;
    HashingSlot &operator=(const HashingSlot &) = delete;
    explicit operator bool() const { return taken_; }

private:
    static std::counting_semaphore<> &slots() {
        static std::counting_semaphore<> s(
            std::max<std::ptrdiff_t>(1, std::thread::hardware_concurrency() / 2));
        return s;
    }
    bool taken_;
};

// How long a login waits for its turn to hash before it is told that the service is busy: the client
// waits 30 s for the whole call.
constexpr std::chrono::seconds kMaxHashingWait(15);

// Once the request has arrived, what the connection does next is the service's work, not the peer's:
// it gets a deadline of its own, for that work and the reply.
void allowFor(std::chrono::steady_clock::duration time) {
    if (auto *exchange = lumivera::webservice::Exchange::current())
        exchange->extend(lumivera::webservice::Clock::now() + time);
}

} // namespace

VendorService::VendorService(Store &store, int hashIterations, std::chrono::seconds replyTime)
    : QMWServicesServiceService(SOAP_C_UTFSTRING | SOAP_XML_STRICT)
    , store_(store)
    , hashIterations_(hashIterations)
    , replyTime_(replyTime) {}

VendorService::VendorService(const VendorService &listener)
    : QMWServicesServiceService(soap_copy(listener.soap))
    , store_(listener.store_)
    , hashIterations_(listener.hashIterations_)
    , replyTime_(listener.replyTime_) {
    if (!soap)
        throw std::bad_alloc();
    soap_own = true;
}

void VendorService::publishAt(const std::string &host, int port) {
    // soapcpp2 writes the generic location of QMWServices.gsoap.h; clients in WSDL mode need ours.
    static constexpr std::string_view generic = "https://localhost/lumivera/webservices/QMWServices.jws";
    wsdl_ = std::string(qmwServicesWsdl());
    const auto at = wsdl_.find(generic);
    if (at != std::string::npos)
        wsdl_.replace(at, generic.size(), "https://" + host + ':' + std::to_string(port) + kServicePath);
}

int VendorService::serve() {
    soap_begin(soap);
    if (soap_begin_recv(soap) || soap_envelope_begin_in(soap) || soap_recv_header(soap) ||
        soap_body_begin_in(soap)) {
        if (soap->error >= SOAP_POST && soap->error == soap->status)
            soap_sender_fault(soap, "O corpo do pedido não é uma mensagem SOAP", nullptr);
        return soap->error < SOAP_STOP ? soap_send_fault(soap) : soap_closesock(soap);
    }
    if (dispatch() != SOAP_OK && soap->error < SOAP_STOP)
        return soap_send_fault(soap);
    return SOAP_OK;
}

int VendorService::dispatch() {
    if (std::string_view(soap->path) != kServicePath)
        return soap->error = 404;
    return QMWServicesServiceService::dispatch();
}

template <typename Operation> int VendorService::guarded(Operation &&operation) {
    allowFor(replyTime_);
    try {
        return operation();
    } catch (const std::exception &e) {
        logLine(std::string("request failed: ") + e.what());
        return soap_receiverfault("Falha interna do serviço do fornecedor", nullptr);
    }
}

int VendorService::Wsloginpglumivera(const std::string &user, const std::string &password,
                                     const std::string &server, const std::string &port, std::string &reply) {
    return guarded([&] {
        if (checkSizes(soap, {{"Usuario", user, kNameLimit},
                              {"Senha", password, 256},
                              {"Servidor", server, 255},
                              {"Porta", port, 5}}) != SOAP_OK)
            return soap->error;
        const auto technician = store_.technician(user);
        bool verified = false;
        {
            allowFor(kMaxHashingWait + replyTime_);
            const HashingSlot slot(kMaxHashingWait);
            if (!slot)
                return soap_receiverfault("O serviço do fornecedor está ocupado; tente de novo", nullptr);
            if (!technician)
                spendVerificationTime(password, hashIterations_);
            else
                verified = verifyPassword(password, technician->password);
        }
        allowFor(replyTime_);
        if (!verified) {
            reply = kLoginRefused;
            logLine("login refused");
            return SOAP_OK;
        }
        const std::string key = newSessionKey();
        store_.openSession(key, technician->name, server, port);
        reply = key + '|' + technician->name + '|' + std::to_string(technician->level);
        logLine("login accepted: " + technician->name);
        return SOAP_OK;
    });
}

int VendorService::Wslogoffpglumivera(const std::string &key, std::string &reply) {
    return guarded([&] {
        if (checkSizes(soap, {{"Chave", key, kKeyLimit}}) != SOAP_OK)
            return soap->error;
        const auto [sessionKey, technician] = splitChave(key);
        if (!store_.endSession(sessionKey, technician))
            return soap_senderfault(kUnknownSession, nullptr);
        reply = "OK";
        logLine("logoff");
        return SOAP_OK;
    });
}

int VendorService::Wsgravalogpglumivera(const std::string &key, const std::string &contract,
                                        const std::string &database, const std::string &kind,
                                        const std::string &content, std::string &reply) {
    return guarded([&] {
        if (checkSizes(soap, {{"Chave", key, kKeyLimit},
                              {"Contrato", contract, 64},
                              {"BancoDados", database, 63}}) != SOAP_OK)
            return soap->error;
        const auto [sessionKey, technician] = splitChave(key);
        if (!store_.sessionIsOpen(sessionKey, technician))
            return soap_senderfault(kUnknownSession, nullptr);
        if (kind != "C" && kind != "G")
            return soap_senderfault("Tipo de registro inválido: use \"C\" ou \"G\"", nullptr);
        store_.addAuditRecord({key, contract, database, kind, content, {}});
        reply = "OK";
        logLine("audit record of kind " + kind + ", " + std::to_string(content.size()) + " bytes");
        return SOAP_OK;
    });
}

} // namespace lumivera::vendor
