#pragma once
// Records the log messages written while it is alive, with their severity, so
// a test can check that a fault reached the user at the right level.

#include <mutex>
#include <string>
#include <vector>

#include <boost/log/core.hpp>
#include <boost/log/expressions/message.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/trivial.hpp>
#include <boost/make_shared.hpp>

namespace KerfaTest {

class LogCapture
{
public:
    struct Record
    {
        boost::log::trivial::severity_level severity;
        std::string message;
    };

    LogCapture() : m_sink(boost::make_shared<Sink>(boost::make_shared<Backend>(this))) { boost::log::core::get()->add_sink(m_sink); }
    ~LogCapture() { boost::log::core::get()->remove_sink(m_sink); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::vector<Record> records() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records;
    }
    // Messages at exactly this severity that contain `part`.
    int count(boost::log::trivial::severity_level severity, const std::string &part = {}) const
    {
        int n = 0;
        for (const Record &r : records())
            n += r.severity == severity && r.message.find(part) != std::string::npos;
        return n;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.clear();
    }

private:
    struct Backend : boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding>
    {
        LogCapture *owner;
        explicit Backend(LogCapture *o) : owner(o) {}
        void consume(const boost::log::record_view &rec)
        {
            const auto sev = rec[boost::log::trivial::severity];
            const auto msg = rec[boost::log::expressions::smessage];
            std::lock_guard<std::mutex> lock(owner->m_mutex);
            owner->m_records.push_back({ sev ? *sev : boost::log::trivial::info, msg ? *msg : std::string() });
        }
    };
    using Sink = boost::log::sinks::synchronous_sink<Backend>;

    mutable std::mutex m_mutex;
    std::vector<Record> m_records;
    boost::shared_ptr<Sink> m_sink;
};

} // namespace KerfaTest
