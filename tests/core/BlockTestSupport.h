// What the tests of text blocks and of the file reader share: the cases of text
// that every kind of line break and every way a block may have to grow meet, the
// double-byte code page they are read in, and the check of a buffer's lines
// against the lines of its text.
#pragma once

#include "core/CodePage.h"
#include "core/TextBuffer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace blocktest {

using core::TCodePage;
using core::TTextBuffer;

inline const TCodePage& Gbk()
{
    static const auto page = TCodePage::ForName("GBK");
    return *page;
}

struct TLoadCase {
    const char* Name;
    std::string Bytes;
};

inline void PrintTo(const TLoadCase& c, std::ostream* os) { *os << c.Name; }

// Inputs that exercise every kind of break and every way the block may have to
// grow: breaks at both ends, runs of breaks, zero bytes, and GBK lead bytes that
// take the CR or LF after them.
inline const TLoadCase LoadCases[] = {
    {"EmptyFile", ""},
    {"NoBreakAtAll", "just one line"},
    {"EndsWithALoneLf", "one\ntwo\n"},
    {"EndsWithoutABreak", "one\ntwo"},
    {"EndsWithALoneCr", "one\rtwo\r"},
    {"EndsWithCrLf", "one\r\ntwo\r\n"},
    {"StartsWithABreak", "\nfirst line was empty"},
    {"OnlyLoneLfs", "\n\n\n\n\n"},
    {"OnlyLoneCrs", "\r\r\r"},
    {"EveryKindMixed", "a\nb\r\nc\rd\n\re\r\r\nf\r\n\ng"},
    {"ZeroBytesAmongBreaks", std::string("a\0\nb\0\r\0", 8)},
    {"LeadByteTakesTheLf", "\x81\nb\n"},
    {"LeadByteTakesTheCrOfAPair", "\x81\r\nb"},
    {"RunsOfLeadBytes", "\x81\x81\n\x81\x81\x81\n\xB0\xA1\r"},
    {"LeadByteAtTheVeryEnd", "x\n\x81"},
    {"LongLinesBetweenBreaks", std::string(5000, 'x') + "\n" + std::string(3000, 'y') + "\r" + "z"},
};

inline std::string CaseName(const testing::TestParamInfo<TLoadCase>& info) { return info.param.Name; }

// The lines of the buffer against the lines of its text, found the plain way.
inline void ExpectLinesOf(const TTextBuffer& buffer)
{
    const std::string text = buffer.Text();
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '\r' && text[i + 1] == '\n')
            starts.push_back(i + 2);
    ASSERT_EQ(buffer.LineCount(), starts.size());
    for (std::size_t line = 0; line < starts.size(); ++line)
        ASSERT_EQ(buffer.LineStart(line), starts[line]) << "line " << line;
}

} // namespace blocktest
