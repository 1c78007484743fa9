/*
 * Checks how wide strings and HRESULT codes become UTF-8 text. The string tests compare with fixed
 * results; the others follow the wording of a code, which falls back from the system's message to
 * the audio client's name and then to the bare hexadecimal code. The system's wording depends on
 * its language, so expected texts take it from systemMessage at run time.
 */
#include "windows/system_text.hpp"

#include <audioclient.h>
#include <gtest/gtest.h>

namespace sac::windows {
namespace {

TEST(Utf8FromWide, EncodesEveryPlane) {
  EXPECT_EQ(utf8FromWide(L""), "");
  EXPECT_EQ(utf8FromWide(L"Acc\u00e8s refus\u00e9."), "Acc\xc3\xa8s refus\xc3\xa9.");
  EXPECT_EQ(utf8FromWide(L"\u20ac"), "\xe2\x82\xac");
  // 0xD834 and 0xDD1E combine to 0x10000 + (0x34 << 10) + 0x11E = U+1D11E, four bytes in UTF-8.
  // The lone half below becomes U+FFFD, EF BF BD.
  EXPECT_EQ(utf8FromWide(L"\xd834\xdd1e"), "\xf0\x9d\x84\x9e");  // one character, two units
  EXPECT_EQ(utf8FromWide(L"a\xd834z"), "a\xef\xbf\xbdz");        // a lone surrogate
}

TEST(OneLine, LineBreaksInsideBecomeOneSpaceAndThoseAtTheEndGo) {
  struct Case {
    const wchar_t* text;
    const wchar_t* line;
  };
  // A run of breaks counts once, blanks before a break do not add a second space, and a break at
  // the start leaves none.
  const Case cases[] = {
      {L"", L""},
      {L"Access is denied.\r\n", L"Access is denied."},
      {L"The device was removed.  \r\n\r\n", L"The device was removed."},
      {L"First line.\r\nSecond line.\r\n", L"First line. Second line."},
      {L"a\nb\rc\r\n\r\nd", L"a b c d"},
      {L"Ends with a blank \r\nthen more", L"Ends with a blank then more"},
      {L"\r\nleading", L"leading"},
  };
  for (const Case& c : cases) EXPECT_EQ(oneLine(c.text), c.line) << utf8FromWide(c.text);
}

TEST(SystemMessage, TheSystemsWordsWithoutTheLineBreakThatEndsThem) {
  const std::string message = systemMessage(E_ACCESSDENIED);
  ASSERT_FALSE(message.empty());
  EXPECT_NE(message.back(), '\n');
  EXPECT_NE(message.back(), '\r');
  // ERROR_ACCESS_DENIED is 5, which the macro turns into 0x80070005, the value of E_ACCESSDENIED.
  EXPECT_EQ(message, systemMessage(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)));
}

TEST(DescribeFailure, NamesTheStepTheWordsAndTheCode) {
  EXPECT_EQ(describeFailure("Could not start", E_ACCESSDENIED),
            "Could not start: " + systemMessage(E_ACCESSDENIED) + " (0x80070005)");
}

TEST(DescribeFailure, TheAudioClientsNameStandsInWhereTheSystemHasNoWords) {
  for (HRESULT code : {AUDCLNT_E_DEVICE_INVALIDATED, AUDCLNT_E_SERVICE_NOT_RUNNING}) {
    if (!systemMessage(code).empty()) continue;  // this system does have words for it
    const std::string text = describeFailure("The audio capture stopped", code);
    EXPECT_EQ(text, "The audio capture stopped: " + std::string(audioClientCodeName(code)) +
                        " (0x" + (code == AUDCLNT_E_DEVICE_INVALIDATED ? "88890004" : "88890010") +
                        ")");
  }
  // Outside the loop, so the names are checked even where the system has words for both codes.
  EXPECT_EQ(audioClientCodeName(AUDCLNT_E_DEVICE_INVALIDATED), "AUDCLNT_E_DEVICE_INVALIDATED");
  EXPECT_EQ(audioClientCodeName(AUDCLNT_E_SERVICE_NOT_RUNNING), "AUDCLNT_E_SERVICE_NOT_RUNNING");
  EXPECT_EQ(audioClientCodeName(E_FAIL), "");
}

TEST(DescribeFailure, OnlyTheCodeWhenNothingElseIsKnown) {
  const HRESULT unknown = static_cast<HRESULT>(0xA0DE0001);  // a customer code nobody defined
  ASSERT_TRUE(systemMessage(unknown).empty());
  EXPECT_EQ(describeFailure("Could not start", unknown), "Could not start: 0xA0DE0001");
}

}  // namespace
}  // namespace sac::windows
