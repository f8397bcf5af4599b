#pragma once
// The one door to the XML library (expat) for the model readers: a streaming
// parser fed in pieces, with element and text callbacks on a handler.
//
// Files come from users, so documents that declare entities are refused
// outright (no internal entity expansion, no external entity or DTD is ever
// loaded); model formats have no use for them.
//
// Handlers must not throw through the parser: a handler that fails calls
// stop(), and its caller reports the failure once feed() returns false.

#include <cstddef>
#include <string>

namespace Kerfa {

class XmlParser
{
public:
    class Handler
    {
    public:
        virtual ~Handler() = default;
        // `attributes` alternate names and values and end with a null.
        virtual void on_start(const char *name, const char **attributes) = 0;
        virtual void on_end(const char *name) = 0;
        // A run of character data (not NUL-terminated); a text may come in
        // several runs.
        virtual void on_text(const char * /*text*/, size_t /*length*/) {}
    };

    // With `want_text` false no text callback is installed.
    explicit XmlParser(Handler &handler, bool want_text = true);
    ~XmlParser();
    XmlParser(const XmlParser &) = delete;
    XmlParser &operator=(const XmlParser &) = delete;

    // False when the library could not create its parser.
    bool valid() const { return m_parser != nullptr; }
    // Parses the next piece; `final` marks the end of the document. False
    // once the document is malformed or a handler stopped the parse.
    bool feed(const char *data, size_t size, bool final);
    // From inside a handler: ends the parse for good.
    void stop();
    // A handler called stop().
    bool stopped() const { return m_stopped; }
    // The library's text for the current error, or the reason the parser
    // itself refused the document.
    std::string error_string() const;
    unsigned long current_line() const;

    // The value of attribute `name`, or null when absent.
    static const char *attribute(const char **attributes, const char *name);

private:
    void refuse(const char *reason);

    void *m_parser = nullptr;
    Handler &m_handler;
    bool m_stopped = false;
    std::string m_refused;
    friend struct XmlParserCallbacks;
};

} // namespace Kerfa
