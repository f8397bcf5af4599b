#include "XmlParser.hpp"

#include <climits>
#include <cstring>

#include <expat.h>

namespace Kerfa {

struct XmlParserCallbacks
{
    static void start(void *data, const XML_Char *name, const XML_Char **attributes)
    {
        static_cast<XmlParser *>(data)->m_handler.on_start(name, attributes);
    }
    static void end(void *data, const XML_Char *name) { static_cast<XmlParser *>(data)->m_handler.on_end(name); }
    static void text(void *data, const XML_Char *s, int len)
    {
        if (len > 0)
            static_cast<XmlParser *>(data)->m_handler.on_text(s, size_t(len));
    }
    static void entity_decl(void *data, const XML_Char *, int, const XML_Char *, int, const XML_Char *,
                            const XML_Char *, const XML_Char *, const XML_Char *)
    {
        static_cast<XmlParser *>(data)->refuse("entity declarations are not allowed");
    }
    // Without this expat would count on an external DTD being absent; any
    // reference to one ends the parse.
    static int external_entity(XML_Parser parser, const XML_Char *, const XML_Char *, const XML_Char *, const XML_Char *)
    {
        static_cast<XmlParser *>(XML_GetUserData(parser))->refuse("external entities are not allowed");
        return XML_STATUS_ERROR;
    }
};

XmlParser::XmlParser(Handler &handler, bool want_text) : m_handler(handler)
{
    XML_Parser p = XML_ParserCreate(nullptr);
    if (p == nullptr)
        return;
    m_parser = p;
    XML_SetUserData(p, this);
    XML_SetElementHandler(p, &XmlParserCallbacks::start, &XmlParserCallbacks::end);
    if (want_text)
        XML_SetCharacterDataHandler(p, &XmlParserCallbacks::text);
    XML_SetEntityDeclHandler(p, &XmlParserCallbacks::entity_decl);
    XML_SetExternalEntityRefHandler(p, &XmlParserCallbacks::external_entity);
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
}

XmlParser::~XmlParser()
{
    if (m_parser != nullptr)
        XML_ParserFree(static_cast<XML_Parser>(m_parser));
}

bool XmlParser::feed(const char *data, size_t size, bool final)
{
    if (m_parser == nullptr || m_stopped || !m_refused.empty())
        return false;
    auto p = static_cast<XML_Parser>(m_parser);
    // expat takes int lengths.
    while (size > size_t(INT_MAX / 2)) {
        const int piece = INT_MAX / 2;
        if (XML_Parse(p, data, piece, 0) != XML_STATUS_OK)
            return false;
        data += piece;
        size -= size_t(piece);
    }
    if (XML_Parse(p, data, int(size), final ? 1 : 0) != XML_STATUS_OK)
        return false;
    return !m_stopped && m_refused.empty();
}

void XmlParser::stop()
{
    m_stopped = true;
    if (m_parser != nullptr)
        XML_StopParser(static_cast<XML_Parser>(m_parser), XML_FALSE);
}

void XmlParser::refuse(const char *reason)
{
    if (m_refused.empty())
        m_refused = reason;
    if (m_parser != nullptr)
        XML_StopParser(static_cast<XML_Parser>(m_parser), XML_FALSE);
}

std::string XmlParser::error_string() const
{
    if (!m_refused.empty())
        return m_refused;
    if (m_parser == nullptr)
        return "no parser";
    const XML_LChar *s = XML_ErrorString(XML_GetErrorCode(static_cast<XML_Parser>(m_parser)));
    return s != nullptr ? std::string(s) : std::string();
}

unsigned long XmlParser::current_line() const
{
    return m_parser != nullptr ? static_cast<unsigned long>(XML_GetCurrentLineNumber(static_cast<XML_Parser>(m_parser))) : 0;
}

const char *XmlParser::attribute(const char **attributes, const char *name)
{
    if (attributes == nullptr)
        return nullptr;
    for (size_t i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
        if (std::strcmp(attributes[i], name) == 0)
            return attributes[i + 1];
    return nullptr;
}

} // namespace Kerfa
