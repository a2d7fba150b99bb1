// What both ends of the vendor web service refuse before gSOAP reads a message: DTDs, multi-reference
// ids and hrefs, runaway attribute counts and nesting, and declared lengths over the message limit.
#pragma once

#include <cstddef>
#include <stdsoap2.h>
#include <string>

namespace lumivera::webservice {

// Follows the XML of a message as it streams in, byte by byte, so that a refusal does not depend on
// where the reads split it. The service's messages have no DTD, no id/href (gSOAP's multi-reference
// table is where malformed ids broke it), a handful of attributes per element and a depth of a few.
class XmlScreen {
public:
    static constexpr int kMaxAttributes = 16; // per element; gSOAP's attribute handling is quadratic
    static constexpr int kMaxDepth = 24;

    // The reason for refusing the message so far, or nullptr while it is acceptable.
    const char *feed(const char *AData, std::size_t ALength);

private:
    enum class State { Text, Open, Bang, Skip, Name, Tag, Attribute, Value, Close };
    const char *afterAttributeName();
    const char *afterTag(char AEnd);

    State FState = State::Text;
    std::string FToken;       // the name being read, or what follows "<!"
    const char *FSkipUntil{}; // the end of a comment, CDATA section or processing instruction
    char FQuote = 0;
    char FLast = 0;
    int FAttributes = 0;
    int FDepth = 0;
};

// Installs the screen on a context (copies made with soap_copy get their own): every message it
// receives is screened from its first body byte, a Content-Length that is no number or exceeds
// AMaxBytes is refused before anything is read, and so is a compressed body. The context's recv_maxlength
// becomes AMaxBytes.
void screenMessages(struct soap *ASoap, ULONG64 AMaxBytes);

// The refusal of the last message received on ASoap, or nullptr when the screen refused nothing.
const char *screenRefusal(struct soap *ASoap);

} // namespace lumivera::webservice
