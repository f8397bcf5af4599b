#pragma once
// The exception hierarchy of the core. Light on purpose: included widely.

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace Kerfa {

class Exception : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Errors the user has to act on: bad settings, unreadable files, failed steps.
class CriticalException : public Exception { using Exception::Exception; };
class RuntimeError : public CriticalException { using CriticalException::CriticalException; };

class ConfigurationError : public RuntimeError
{
public:
    ConfigurationError() : RuntimeError("Configuration error") {}
    using RuntimeError::RuntimeError;
};

class BadOptionTypeException : public ConfigurationError
{
public:
    BadOptionTypeException() : ConfigurationError("Bad option type exception") {}
    using ConfigurationError::ConfigurationError;
};

class BadOptionValueException : public ConfigurationError
{
public:
    BadOptionValueException() : ConfigurationError("Bad option value exception") {}
    using ConfigurationError::ConfigurationError;
};

class NoDefinitionException : public ConfigurationError
{
public:
    NoDefinitionException() : ConfigurationError("No definition exception") {}
    explicit NoDefinitionException(const std::string &opt_key)
        : ConfigurationError(std::string("No definition exception: ") + opt_key) {}
};

class UnknownOptionException : public ConfigurationError
{
public:
    UnknownOptionException() : ConfigurationError("Unknown option exception") {}
    explicit UnknownOptionException(const std::string &opt_key)
        : ConfigurationError(std::string("Unknown option exception: ") + opt_key) {}
};

class InfillFailedException : public RuntimeError
{
public:
    InfillFailedException() : RuntimeError("Infill failed") {}
    using RuntimeError::RuntimeError;
};

class PlaceholderParserError : public RuntimeError { using RuntimeError::RuntimeError; };
class file_parser_error : public RuntimeError { using RuntimeError::RuntimeError; };

// Programming errors: a caller broke a precondition.
class LogicError : public Exception { using Exception::Exception; };
class InvalidArgument : public LogicError { using LogicError::LogicError; };
class OutOfRange : public LogicError { using LogicError::LogicError; };

class FlowError : public InvalidArgument { using InvalidArgument::InvalidArgument; };
class FlowErrorMissingVariable : public FlowError { using FlowError::FlowError; };
class FlowErrorNegativeFlow : public FlowError
{
public:
    FlowErrorNegativeFlow() : FlowError("Flow::mm3_per_mm() produced negative flow. Did you set some extrusion width too small?") {}
    using FlowError::FlowError;
};
class FlowErrorNegativeSpacing : public FlowError
{
public:
    FlowErrorNegativeSpacing() : FlowError("Flow::spacing() produced negative spacing. Did you set some extrusion width too small?") {}
    using FlowError::FlowError;
};

class IOError : public Exception { using Exception::Exception; };
class FileIOError : public IOError { using IOError::IOError; };
class ExportError : public Exception { using Exception::Exception; };

// A problem tied to one object of the print (by its object id).
class SlicingError : public Exception
{
public:
    using Exception::Exception;
    SlicingError(std::string msg, size_t objectId) : Exception(std::move(msg)), m_objectId(objectId) {}
    size_t objectId() const { return m_objectId; }

private:
    size_t m_objectId = 0;
};

class SlicingErrors : public Exception
{
public:
    explicit SlicingErrors(std::vector<SlicingError> errors)
        : Exception(errors.empty() ? std::string() : std::string(errors.front().what())), errors_(std::move(errors)) {}
    const std::vector<SlicingError> &errors() const { return errors_; }

private:
    std::vector<SlicingError> errors_;
};

// Thrown by cooperative cancellation checks inside slicing; not an error.
class CanceledException : public std::exception
{
public:
    const char *what() const noexcept override { return "Background processing has been canceled"; }
};

} // namespace Kerfa
