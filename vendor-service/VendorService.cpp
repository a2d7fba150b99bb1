// The stand-in's QMWServices operations: logins, logoffs and audit records, kept in the store.
#include "VendorService.h"

#include "connection/SoapWsdl.h"

#include <iostream>
#include <string_view>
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

} // namespace

VendorService::VendorService(Store &store)
    : QMWServicesServiceService(SOAP_C_UTFSTRING | SOAP_XML_STRICT)
    , store_(store) {}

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
    try {
        return operation();
    } catch (const std::exception &e) {
        std::clog << "request failed: " << e.what() << std::endl;
        return soap_receiverfault("Falha interna do serviço do fornecedor", nullptr);
    }
}

int VendorService::Wsloginpglumivera(const std::string &user, const std::string &password,
                                     const std::string &server, const std::string &port, std::string &reply) {
    return guarded([&] {
        const auto technician = store_.technician(user);
        if (!technician)
            spendVerificationTime(password);
        if (!technician || !verifyPassword(password, technician->password)) {
            reply = kLoginRefused;
            std::clog << "login refused" << std::endl;
            return SOAP_OK;
        }
        const std::string key = newSessionKey();
        store_.openSession(key, technician->name, server, port);
        reply = key + '|' + technician->name + '|' + std::to_string(technician->level);
        std::clog << "login accepted: " << technician->name << std::endl;
        return SOAP_OK;
    });
}

int VendorService::Wslogoffpglumivera(const std::string &key, std::string &reply) {
    return guarded([&] {
        const auto [sessionKey, technician] = splitChave(key);
        if (!store_.endSession(sessionKey, technician))
            return soap_senderfault(kUnknownSession, nullptr);
        reply = "OK";
        std::clog << "logoff" << std::endl;
        return SOAP_OK;
    });
}

int VendorService::Wsgravalogpglumivera(const std::string &key, const std::string &contract,
                                        const std::string &database, const std::string &kind,
                                        const std::string &content, std::string &reply) {
    return guarded([&] {
        const auto [sessionKey, technician] = splitChave(key);
        if (!store_.sessionIsOpen(sessionKey, technician))
            return soap_senderfault(kUnknownSession, nullptr);
        if (kind != "C" && kind != "G")
            return soap_senderfault("Tipo de registro inválido: use \"C\" ou \"G\"", nullptr);
        store_.addAuditRecord({key, contract, database, kind, content, {}});
        reply = "OK";
        std::clog << "audit record of kind " << kind << ", " << content.size() << " bytes" << std::endl;
        return SOAP_OK;
    });
}

} // namespace lumivera::vendor
