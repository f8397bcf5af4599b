#include "core/Exception.hpp"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

using namespace Kerfa;

// Catch sites rely on these relations (the GUI tells slicing problems from crashes by type).
TEST(Exception, HierarchyMatchesCatchSites)
{
    static_assert(std::is_base_of_v<std::runtime_error, Exception>);
    static_assert(std::is_base_of_v<RuntimeError, ConfigurationError>);
    static_assert(std::is_base_of_v<CriticalException, RuntimeError>);
    static_assert(std::is_base_of_v<ConfigurationError, BadOptionTypeException>);
    static_assert(std::is_base_of_v<ConfigurationError, BadOptionValueException>);
    static_assert(std::is_base_of_v<ConfigurationError, NoDefinitionException>);
    static_assert(std::is_base_of_v<ConfigurationError, UnknownOptionException>);
    static_assert(std::is_base_of_v<RuntimeError, InfillFailedException>);
    static_assert(std::is_base_of_v<RuntimeError, PlaceholderParserError>);
    static_assert(std::is_base_of_v<RuntimeError, file_parser_error>);
    static_assert(std::is_base_of_v<InvalidArgument, FlowError>);
    static_assert(std::is_base_of_v<LogicError, InvalidArgument>);
    static_assert(std::is_base_of_v<LogicError, OutOfRange>);
    static_assert(std::is_base_of_v<FlowError, FlowErrorNegativeSpacing>);
    static_assert(std::is_base_of_v<FlowError, FlowErrorNegativeFlow>);
    static_assert(std::is_base_of_v<FlowError, FlowErrorMissingVariable>);
    static_assert(std::is_base_of_v<IOError, FileIOError>);
    static_assert(std::is_base_of_v<Exception, ExportError>);
    static_assert(!std::is_base_of_v<Exception, CanceledException>);
    static_assert(std::is_base_of_v<std::exception, CanceledException>);
}

TEST(Exception, FixedMessages)
{
    const std::pair<std::string, std::string> cases[] = {
        {FlowErrorNegativeSpacing().what(),
         "Flow::spacing() produced negative spacing. Did you set some extrusion width too small?"},
        {FlowErrorNegativeFlow().what(),
         "Flow::mm3_per_mm() produced negative flow. Did you set some extrusion width too small?"},
        {CanceledException().what(), "Background processing has been canceled"},
        {UnknownOptionException("foo").what(), "Unknown option exception: foo"},
    };
    for (const auto &[actual, expected] : cases)
        EXPECT_EQ(actual, expected);
}

TEST(Exception, SlicingErrorsCarryObjects)
{
    SlicingErrors errors({SlicingError("first", 7), SlicingError("second", 9)});
    ASSERT_EQ(errors.errors().size(), 2u);
    EXPECT_EQ(errors.errors()[1].objectId(), 9u);
    EXPECT_STREQ(errors.what(), "first");
    try {
        throw FlowErrorNegativeSpacing();
    } catch (const LogicError &) {
        SUCCEED();
    }
}
