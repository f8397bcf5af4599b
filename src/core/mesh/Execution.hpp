#pragma once
// Execution policies: run the same algorithm sequentially or on the oneTBB task
// scheduler, chosen by an argument.

namespace Kerfa {

struct ExecutionSeq {};
struct ExecutionTBB {};

inline constexpr ExecutionSeq ex_seq{};
inline constexpr ExecutionTBB ex_tbb{};

} // namespace Kerfa
