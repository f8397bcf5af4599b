#pragma once
// Execution policies: run the same algorithm sequentially or through the
// parallel loop of core/utils/Parallel.hpp, chosen by an argument.

namespace Kerfa {

struct ExecutionSeq {};
struct ExecutionTBB {};

inline constexpr ExecutionSeq ex_seq{};
inline constexpr ExecutionTBB ex_tbb{};

} // namespace Kerfa
