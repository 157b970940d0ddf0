#pragma once

#include <iosfwd>
#include <string>

#include "app/CommandLine.h"

class CSystem;

// What a test cartridge reported.
enum class TestOutcome { Passed, Failed, None };

struct TestReport {
    TestOutcome outcome = TestOutcome::None;
    std::string text;
};

// Reads the result a test cartridge left: the status byte at $6000 once
// $DE $B0 $61 stands at $6001-$6003 (text from $6004); `running` is set
// while the status says the test is still going ($80) or wants a reset ($81).
bool ReadMemoryReport(CSystem& system, TestReport& report, int& status);

// The text of the first nametable, one line per tile row, trailing blanks
// and empty rows dropped: each tile is the character `tile + offset` where
// that is printable ASCII. Most cartridges draw ASCII (offset 0); some fonts
// start at the blank, so that tile $00 is ' ' and every character is $20
// below its code (offset $20).
std::string ReadNametableText(CSystem& system, int offset = 0);

// The screen as the runner reads it: the ASCII reading, or, when that says
// nothing JudgeScreenText can judge and the font shifted by $20 does, that
// reading. `finished` as for JudgeScreenText.
std::string ReadScreenText(CSystem& system, bool finished = false);

// Whether the screen asks for the reset button ("Press RESET", any case).
bool AsksForReset(const std::string& text);

// Judges on-screen text: a lone result code "$01" passes, any other code or
// a row of several codes ("$xx $yy $zz $nn") fails; otherwise "fail" (any
// case) fails once a digit follows it, or at once when the run is
// `finished`, and so does a line of the word "Error" alone or with its
// code; "passed", or "All tests complete" without a failure, passes;
// anything else is no result.
TestOutcome JudgeScreenText(const std::string& text, bool finished = false);

// Runs the emulation without a window and returns the process exit code:
// 0 success (or a passed test), 1 a refused cartridge, 3 a failed test, 4 a
// test with no result, 5 an output file that could not be written (the
// first failure of a streamed output ends the run), 6 a refused state;
// 128 + the signal after the first SIGINT or SIGTERM, which ends the run
// after its pass (later ones are ignored until every output is written).
int RunHeadless(const HeadlessOptions& options, std::ostream& out, std::ostream& err);
