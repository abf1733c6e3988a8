#pragma once

// What the quiet run hands the run engine and its server, for the test to look for in the output.
namespace QuietRun {
inline constexpr const char* selection = "SELECTED-TEXT-5f1c9e";
inline constexpr const char* prompt = "Turn into verse:";
inline constexpr const char* answerStart = "ANSWER-PIECE-a77d";
inline constexpr const char* answerEnd = "-LAST-PIECE-02be";
inline constexpr const char* serverError = "Quota exceeded for";
inline constexpr const char* key = "sk-QUIET-RUN-KEY-1b4e";
} // namespace QuietRun
