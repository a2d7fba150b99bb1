// What both ends of the vendor web service refuse before gSOAP reads a message: DTDs, multi-reference
// ids and hrefs, runaway attribute counts and nesting, and declared lengths over the message limit.
#include "soap/WebServiceGuard.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

namespace lumivera::webservice {
namespace {

constexpr const char *kDtd = "DTDs e entidades não são aceitas";
constexpr const char *kReference = "Referências múltiplas (atributos id, href e ref) não são aceitas";
constexpr const char *kAttributes = "Um elemento traz atributos demais";
constexpr const char *kDepth = "A mensagem está aninhada fundo demais";
constexpr const char *kUnquoted = "Valor de atributo sem aspas";

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool sameName(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
    });
}

} // namespace

const char *XmlScreen::feed(const char *AData, std::size_t ALength) {
    for (const char c : std::string_view(AData, ALength)) {
        const char *refusal = nullptr;
        switch (FState) {
        case State::Text:
            if (c == '<')
                FState = State::Open;
            break;
        case State::Open:
            FToken.clear();
            FLast = 0;
            FAttributes = 0;
            if (c == '!') {
                FState = State::Bang;
            } else if (c == '?') {
                FSkipUntil = "?>";
                FState = State::Skip;
            } else {
                FState = c == '/' ? State::Close : State::Name;
            }
            break;
        case State::Bang:
            FToken += c;
            if (FToken == "--" || FToken == "[CDATA[") {
                FSkipUntil = FToken == "--" ? "-->" : "]]>";
                FToken.clear();
                FState = State::Skip;
            } else if (!std::string_view("--").starts_with(FToken) &&
                       !std::string_view("[CDATA[").starts_with(FToken)) {
                refusal = kDtd;
            }
            break;
        case State::Skip:
            FToken += c;
            if (FToken.size() > std::strlen(FSkipUntil))
                FToken.erase(0, 1);
            if (FToken == FSkipUntil)
                FState = State::Text;
            break;
        case State::Close:
            if (c == '>') {
                --FDepth;
                FState = State::Text;
            }
            break;
        case State::Name:
        case State::Tag:
            if (c == '>') {
                refusal = afterTag(c);
            } else if (isSpace(c)) {
                FState = State::Tag;
            } else if (c == '/') {
                FLast = c;
            } else if (FState == State::Tag) {
                FLast = 0;
                FToken.assign(1, c);
                FState = State::Attribute;
                if (++FAttributes > kMaxAttributes)
                    refusal = kAttributes;
            }
            break;
        case State::Attribute:
            if (c == '=' || c == '>' || c == '/') {
                refusal = afterAttributeName();
                if (!refusal && c == '>')
                    refusal = afterTag(c);
                FLast = c == '/' ? c : 0;
                FState = c == '=' ? State::Value : State::Tag;
            } else if (!isSpace(c) && FToken.size() < 64) {
                FToken += c;
            }
            break;
        case State::Value:
            if (FQuote == 0 && (c == '"' || c == '\'')) {
                FQuote = c;
            } else if (FQuote != 0 && c == FQuote) {
                FQuote = 0;
                FState = State::Tag;
            } else if (FQuote == 0 && !isSpace(c)) {
                refusal = kUnquoted;
            }
            break;
        }
        if (refusal)
            return refusal;
    }
    return nullptr;
}

// Multi-reference attributes are "id" and "href" (SOAP 1.1) and "enc:id" and "enc:ref" (SOAP 1.2); an
// unprefixed "ref" is an ordinary schema attribute, as in the WSDL.
const char *XmlScreen::afterAttributeName() {
    const auto colon = FToken.rfind(':');
    const std::string_view local =
        colon == std::string::npos ? std::string_view(FToken) : std::string_view(FToken).substr(colon + 1);
    if (local == "id" || local == "href" || (local == "ref" && colon != std::string::npos))
        return kReference;
    return nullptr;
}

const char *XmlScreen::afterTag(char AEnd) {
    FState = State::Text;
    if (AEnd == '>' && FLast != '/' && ++FDepth > kMaxDepth)
        return kDepth;
    return nullptr;
}

namespace {

constexpr const char *kPluginId = "lumivera-screen";

// The screen of one context, kept as a gSOAP plug-in so that soap_copy gives each copy its own.
struct Screen {
    int (*parse)(struct soap *) = nullptr; // gSOAP's HTTP header parser
    int (*parseHeader)(struct soap *, const char *, const char *) = nullptr;
    ULONG64 maxBytes = 0;
    bool inBody = false; // gSOAP hands the first read over raw, headers included, and the body again
    ULONG64 bodyBytes = 0;
    XmlScreen xml;
    const char *refusal = nullptr;
};

Screen &screen(struct soap *ASoap) {
    return *static_cast<Screen *>(soap_lookup_plugin(ASoap, kPluginId));
}

int refuse(struct soap *ASoap, const char *AReason) {
    screen(ASoap).refusal = AReason;
    return soap_sender_fault(ASoap, AReason, nullptr);
}

// Strictly digits, so that "-1" or "1e9" never reaches gSOAP's own reading of the length, which sizes
// the buffer of an error reply by it.
bool xmlContent(std::string_view AValue) {
    std::string_view type = AValue.substr(0, AValue.find(';'));
    while (!type.empty() && type.back() == ' ')
        type.remove_suffix(1);
    while (!type.empty() && type.front() == ' ')
        type.remove_prefix(1);
    return sameName(type, "text/xml") || sameName(type, "application/xml") ||
           sameName(type, "application/soap+xml");
}

int checkHeader(struct soap *ASoap, const char *AKey, const char *AValue) {
    Screen &s = screen(ASoap);
    if (sameName(AKey, "Content-Length")) {
        const std::string_view value(AValue);
        if (value.empty() || value.size() > 19 || value.find_first_not_of("0123456789") != std::string::npos)
            return refuse(ASoap, "Content-Length inválido");
        if (std::stoull(std::string(value)) > s.maxBytes) {
            s.refusal = "A mensagem anuncia um tamanho acima do limite";
            return 413;
        }
    }
    // Both ends speak SOAP over XML only: a page or any other content is refused before it is read, the
    // same whatever gSOAP's release makes of it.
    if (sameName(AKey, "Content-Type") && !xmlContent(AValue)) {
        s.refusal = "A mensagem não é SOAP (é uma página ou outro conteúdo)";
        return 415;
    }
    if (sameName(AKey, "Content-Encoding") && !sameName(AValue, "identity")) {
        s.refusal = "Mensagens compactadas não são aceitas";
        return 415;
    }
    return s.parseHeader(ASoap, AKey, AValue);
}

int parseHttp(struct soap *ASoap) {
    Screen &s = screen(ASoap);
    s.inBody = false;
    s.bodyBytes = 0;
    s.xml = XmlScreen();
    s.refusal = nullptr;
    const int result = s.parse(ASoap);
    s.inBody = result == SOAP_OK;
    return result;
}

int screenBody(struct soap *ASoap, const char *AData, std::size_t ALength) {
    Screen &s = screen(ASoap);
    if (!s.inBody)
        return SOAP_OK;
    // Counted here, not left to gSOAP's own limit, whose words differ from release to release.
    s.bodyBytes += ALength;
    if (s.bodyBytes > s.maxBytes)
        return refuse(ASoap, "A mensagem está acima do limite de tamanho");
    const char *refusal = s.xml.feed(AData, ALength);
    return refusal ? refuse(ASoap, refusal) : SOAP_OK;
}

int copyScreen(struct soap *, struct soap_plugin *ADst, struct soap_plugin *ASrc) {
    const auto *source = static_cast<const Screen *>(ASrc->data);
    auto copy = std::make_unique<Screen>();
    copy->parse = source->parse;
    copy->parseHeader = source->parseHeader;
    copy->maxBytes = source->maxBytes;
    ADst->data = copy.release(); // gSOAP's plug-in list owns it until deleteScreen
    return SOAP_OK;
}

void deleteScreen(struct soap *, struct soap_plugin *APlugin) {
    std::unique_ptr<Screen>(static_cast<Screen *>(APlugin->data)).reset();
}

int createScreen(struct soap *ASoap, struct soap_plugin *APlugin, void *AMaxBytes) {
    auto s = std::make_unique<Screen>();
    s->parse = ASoap->fparse;
    s->parseHeader = ASoap->fparsehdr;
    s->maxBytes = *static_cast<const ULONG64 *>(AMaxBytes);
    APlugin->id = kPluginId;
    APlugin->data = s.release(); // see copyScreen
    APlugin->fcopy = copyScreen;
    APlugin->fdelete = deleteScreen;
    ASoap->fparse = parseHttp;
    ASoap->fparsehdr = checkHeader;
    ASoap->fpreparerecv = screenBody;
    return SOAP_OK;
}

} // namespace

void screenMessages(struct soap *ASoap, ULONG64 AMaxBytes) {
    // Multi-reference ids are not part of these messages; in tree mode gSOAP does not interpret them
    // even where the screen above would let one through.
    soap_set_imode(ASoap, SOAP_XML_TREE);
    soap_set_omode(ASoap, SOAP_XML_TREE);
    // gSOAP's own limit only backs up the screen's count of the body, which speaks first.
    ASoap->recv_maxlength = AMaxBytes + 2 * SOAP_BUFLEN;
    if (soap_register_plugin_arg(ASoap, createScreen, &AMaxBytes) != SOAP_OK)
        throw std::bad_alloc();
}

const char *screenRefusal(struct soap *ASoap) {
    return screen(ASoap).refusal;
}

} // namespace lumivera::webservice
