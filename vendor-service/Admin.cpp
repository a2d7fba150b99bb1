// The stand-in's command-line administration: technicians in, audit records out.
#include "Admin.h"

#include <cstdio>
#include <istream>
#include <ostream>

namespace lumivera::vendor {
namespace {

// The login reply is "<key>|<name>|<level>", so a name must not hold the separator, and a control
// character in it would garble the reply and the service's log.
void checkName(const std::string &name) {
    if (name.empty())
        throw std::invalid_argument("the technician's name is empty");
    for (unsigned char c : name)
        if (c == '|' || c < 0x20 || c == 0x7f)
            throw std::invalid_argument("the technician's name may not contain \"|\" or control characters");
}

int parseLevel(const std::string &level) {
    if (level != "1" && level != "2" && level != "3")
        throw std::invalid_argument("the permission level is 1, 2 or 3");
    return level[0] - '0';
}

std::string readPassword(std::istream &in) {
    std::string password;
    std::getline(in, password);
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    if (password.empty())
        throw std::invalid_argument("no password on standard input");
    return password;
}

// JSON string text of UTF-8 bytes: quotes, backslashes and control characters escaped, the rest as is.
void writeJsonString(std::ostream &out, const std::string &text) {
    out << '"';
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out << "\\\"";
            break;
        case '\\':
            out << "\\\\";
            break;
        case '\n':
            out << "\\n";
            break;
        case '\r':
            out << "\\r";
            break;
        case '\t':
            out << "\\t";
            break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out << escaped;
            } else {
                out << static_cast<char>(c);
            }
        }
    }
    out << '"';
}

} // namespace

void setTechnician(Store &store, const std::string &name, const std::string &level, int iterations,
                   std::istream &passwordInput) {
    checkName(name);
    const int parsedLevel = parseLevel(level);
    store.setTechnician({name, hashPassword(readPassword(passwordInput), iterations), parsedLevel});
}

void listAuditRecords(const Store &store, std::ostream &out) {
    for (const AuditRecord &r : store.auditRecords()) {
        const std::pair<const char *, const std::string *> fields[] = {
            {"session_key", &r.sessionKey}, {"contract", &r.contract},
            {"database", &r.database},      {"kind", &r.kind},
            {"content", &r.content},        {"received_at", &r.receivedAt}};
        char separator = '{';
        for (const auto &[key, value] : fields) {
            out << separator << '"' << key << "\":";
            writeJsonString(out, *value);
            separator = ',';
        }
        out << "}\n";
    }
    out.flush();
}

} // namespace lumivera::vendor
