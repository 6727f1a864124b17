/*
 * Checks that resource texts keep their exact bytes when they become editable text and are read
 * back, and that unreadable input is refused at the right place. Much of it is table driven: an
 * export is compared with literal text, an import with literal record bytes or with a line, a
 * column and part of a message. Random input from fixed seeds then tests the round trip on
 * mixtures no table lists. The readers are also held against each other: the plain import against
 * RSC_TYPE::read_textfile, the draft reader against the strict lossless import.
 */
#include "game/rsclib/rsctext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "game/COMMON/mernfile1.h"
#include "testsupport/testsupport.h"

namespace {

// The bytes stand in ascending order, so the codes 0xFC to 0xFF come last, side by side, and the
// result has no final 0xFE.
std::string every_byte() {
  std::string bytes;
  // The counter is an int because an 8-bit one could never reach 256 and the loop would not end.
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}

// Exports and imports in the same charset, since the two charsets write bytes from 0x80
// differently. EXPECT is used because a gtest ASSERT returns without a value and does not compile
// in a function that returns a string; after a failed import the caller still compares whatever
// back holds.
std::string lossless_round_trip(const std::string& record,
                                RSC_CHARSET_TYPE charset,
                                RSC_FAULT_TYPE& error) {
  std::string back;
  EXPECT_TRUE(
      lossless_import(lossless_export(record, charset), charset, back, error))
      << error.line << ":" << error.column << ": " << error.message;
  return back;
}

// Walks the text one character at a time. Besides "\n" it accepts printable ASCII and sequences of
// two or three bytes, which is enough because the characters of code page 437 all lie below
// U+10000.
bool is_valid_utf8_and_printable(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') continue;
    if (byte < 0x20 || byte == 0x7F) return false;
    if (byte < 0x80) continue;
    // A length of 0 stands for a byte that cannot start an accepted character: a continuation byte
    // (0x80 to 0xBF) or a lead byte from 0xF0 up. The size check after it keeps the inner loop
    // inside the text when a sequence is cut off at the end.
    size_t length = (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        return false;
      }
    }
    // The loop's own ++i takes the last step: a three-byte character at 5 moves i to 7 here, and
    // the next round starts at 8.
    i += length - 1;
  }
  return true;
}

TEST(LosslessText, EveryByteSurvivesInEitherCharset) {
  std::string bytes = every_byte();
  std::string reversed(bytes.rbegin(), bytes.rend());
  for (RSC_CHARSET_TYPE charset : {CHARSET_RAW, CHARSET_CP437}) {
    // The four records differ in how they end and in which codes meet. The first two lack a final
    // 0xFE and so need {noend}; the third has just the implied one; the last begins with an 0xFE
    // and ends with two, so one of those two must be written as {end}. The reversed record puts
    // 0xFC straight after 0xFD, where the line end belonging to {centre} must not swallow the real
    // line break.
    for (const std::string& record :
         {bytes, reversed, bytes + "\xFE", "\xFE" + bytes + "\xFE\xFE"}) {
      RSC_FAULT_TYPE error;
      EXPECT_EQ(record, lossless_round_trip(record, charset, error))
          << "charset " << charset;
      std::string text = lossless_export(record, charset);
      EXPECT_TRUE(is_valid_utf8_and_printable(text)) << text;
      // Only raw promises pure ASCII, because there bytes from 0x80 become hex tokens; under cp437
      // the same bytes are letters in UTF-8.
      if (charset == CHARSET_RAW) {
        for (char ch : text) {
          EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch <= 0x7E)) << text;
        }
      }
    }
  }
}

// Each row is checked in both directions, so the text must be what the export writes and must also
// read back to the same bytes.
TEST(LosslessText, WritesEachCodeAsItsToken) {
  struct {
    const char* record;
    // The length is given because a record may hold NUL: the row starting with \x00 would
    // otherwise be taken as empty.
    size_t length;
    RSC_CHARSET_TYPE charset;
    const char* text;
  } cases[] = {
      {"Hi\xFE", 3, CHARSET_RAW, "Hi\n"},
      {"", 0, CHARSET_RAW, "{noend}\n"},
      {"\xFE", 1, CHARSET_RAW, "\n"},
      {"abc", 3, CHARSET_RAW, "abc{noend}\n"},
      {"a\xFC"
       "b\xFE",
       4, CHARSET_RAW, "a\nb\n"},
      {"a\xFC\xFE", 3, CHARSET_RAW, "a\n\n"},
      {"a\xFD"
       "b\xFE",
       4, CHARSET_RAW, "a{centre}\nb\n"},
      {"a\xFE\xFE", 3, CHARSET_RAW, "a{end}\n"},
      {"x\xFFy\xFE", 4, CHARSET_RAW, "x{variant}y\n"},
      {"\x00\t{}\x1B\x7F\x0A\x0D\xFE", 9, CHARSET_RAW,
       "{nul}{tab}{{}{1B}{7F}{0A}{0D}\n"},
      {"\x84\xE1\xFB\xFE", 4, CHARSET_RAW, "{84}{E1}{FB}\n"},
      {"\x84\xE1\xFB\xFE", 4, CHARSET_CP437, "\xC3\xA4\xC3\x9F\xE2\x88\x9A\n"},
  };
  for (const auto& c : cases) {
    std::string record(c.record, c.length);
    EXPECT_EQ(c.text, lossless_export(record, c.charset)) << c.text;
    std::string back;
    RSC_FAULT_TYPE error;
    EXPECT_TRUE(lossless_import(c.text, c.charset, back, error)) << c.text;
    EXPECT_EQ(record, back) << c.text;
  }
}

TEST(LosslessText, AByteThatIsNotPlainIsSeenAtEveryPlaceInALongRun) {
  // Plain runs are scanned several bytes at a time; whatever stops a run must
  // stop it wherever it stands in such a step.
  struct CASE_TYPE {
    // The form in the file, which can be longer than the byte it stands for: "{tab}" is five
    // characters for one byte.
    std::string written;
    std::string byte;
  } cases[] = {{"{tab}", "\t"},  {"{{", "{"}, {"\n", "\xFC"},
               {"{7F}", "\x7F"}, {"~", "~"},  {" ", " "}};
  for (const CASE_TYPE& c : cases) {
    // The 20 places put the stop at every offset of any step of up to 20 bytes, with a plain run
    // after it each time. "~" and the space are the two ends of printable ASCII and must not be
    // taken for a stop, while 0x7F, one above "~", must be.
    for (size_t place = 0; place < 20; ++place) {
      std::string file = std::string(place, 'a') + c.written +
                         std::string(20 - place, 'b') + "\n";
      std::string record;
      RSC_FAULT_TYPE error;
      ASSERT_TRUE(lossless_import(file, CHARSET_RAW, record, error))
          << c.written << " at " << place << ": " << error.message;
      EXPECT_EQ(std::string(place, 'a') + c.byte +
                    std::string(20 - place, 'b') + "\xFE",
                record)
          << c.written << " at " << place;
    }
    // Thirteen letters come before the TAB, so the fault belongs at column 14. A scan that
    // reported the start of its step would give a smaller column.
    std::string raw_tab = std::string(13, 'a') + "\t" + "bbbbbbbbbbbb\n";
    std::string record;
    RSC_FAULT_TYPE error;
    EXPECT_FALSE(lossless_import(raw_tab, CHARSET_RAW, record, error));
    EXPECT_EQ(14, error.column) << "a raw TAB deep in a run is found in place";
  }
}

// Covers CR LF, a lacking final line end, a leading UTF-8 byte order mark and tokens in any letter
// case. {fd} and {centre} give the same byte but treat a following line end differently: in
// "{fd}\n\n" the first line end is an 0xFC and the second is the file's own, whereas the single
// one in "a{centre}\n" belongs to the token.
TEST(LosslessText, ReadsWhatEditorsLeave) {
  struct {
    const char* text;
    RSC_CHARSET_TYPE charset;
    // A plain C string will do here, as no expected record in this table contains a NUL.
    const char* record;
  } cases[] = {
      {"a\r\nb\r\n", CHARSET_RAW,
       "a\xFC"
       "b\xFE"},
      {"a\nb", CHARSET_RAW,
       "a\xFC"
       "b\xFE"},  // no final line end
      {"", CHARSET_RAW, "\xFE"},
      {"{CENTRE}x{Center}\r\ny", CHARSET_RAW, "\xFDx\xFDy\xFE"},
      {"{fd}\n", CHARSET_RAW, "\xFD\xFE"},  // a hex token takes no line end
      {"{fd}\n\n", CHARSET_RAW, "\xFD\xFC\xFE"},
      {"a{centre}\n", CHARSET_RAW, "a\xFD\xFE"},
      {"{Variant}{END}{Tab}", CHARSET_RAW, "\xFF\xFE\t\xFE"},
      {"\xEF\xBB\xBFgr\xC3\xBC\xC3\x9F", CHARSET_CP437, "gr\x81\xE1\xFE"},
      {"x{noend}\r\n", CHARSET_RAW, "x"},
  };
  for (const auto& c : cases) {
    std::string record;
    RSC_FAULT_TYPE error;
    EXPECT_TRUE(lossless_import(c.text, c.charset, record, error))
        << c.text << ": " << error.message;
    EXPECT_EQ(c.record, record) << c.text;
  }
}

TEST(LosslessText, RefusesWithLineAndColumn) {
  struct {
    const char* text;
    RSC_CHARSET_TYPE charset;
    int32_t line;
    int32_t column;
    // Only a part of the message, looked up with find, so that the wording around it may change.
    const char* says;
  } cases[] = {
      {"ab{bogus}", CHARSET_RAW, 1, 3, "unknown token {bogus}"},
      {"line\nab{", CHARSET_RAW, 2, 3, "begins no token"},
      {"a{}b", CHARSET_RAW, 1, 2, "begins no token"},
      {"a{cen tre}", CHARSET_RAW, 1, 2, "begins no token"},
      {"x{noend}y", CHARSET_RAW, 1, 2, "{noend} may only"},
      {"x{noend}\n\n", CHARSET_RAW, 1, 2, "{noend} may only"},
      {"a\tb", CHARSET_RAW, 1, 2, "{tab}"},
      {"a\rb", CHARSET_RAW, 1, 2, "{0D}"},
      {"ok\n\x01", CHARSET_RAW, 2, 1, "control byte 0x01"},
      {"\xC3\xA9", CHARSET_RAW, 1, 1, "{C3}"},
      {"a\n{centre}\nb{zz}", CHARSET_RAW, 3, 2, "unknown token {zz}"},
      {"\xC3", CHARSET_CP437, 1, 1, "UTF-8"},
      {"\xC3\xA4\xC3\xB6{x}", CHARSET_CP437, 1, 3, "unknown token {x}"},
      {"\xE2\x82\xAC", CHARSET_CP437, 1, 1, "U+20AC"},
      // The characters of the code bytes are no letters, and no code is
      // suggested for them.
      {"ab\xC2\xA0", CHARSET_CP437, 1, 3,
       "U+00A0 NO-BREAK SPACE: the game's character set has no such letter"},
      {"\xE2\x96\xA0", CHARSET_CP437, 1, 1, "U+25A0 BLACK SQUARE: the game's"},
      {"x\xC2\xB2", CHARSET_CP437, 1, 2, "U+00B2 SUPERSCRIPT TWO: the game's"},
      {"\xE4\xB8\x80", CHARSET_CP437, 1, 1,
       "U+4E00: the game's character set has no such letter"},
      {"\xC0\x80", CHARSET_CP437, 1, 1, "UTF-8"},  // overlong NUL
  };
  for (const auto& c : cases) {
    std::string record;
    RSC_FAULT_TYPE error;
    EXPECT_FALSE(lossless_import(c.text, c.charset, record, error)) << c.text;
    EXPECT_EQ(c.line, error.line) << c.text;
    EXPECT_EQ(c.column, error.column) << c.text;
    EXPECT_NE(std::string::npos, error.message.find(c.says))
        << c.text << ": " << error.message;
  }
}

// A letter written as a letter and its combining mark is the letter code
// page 437 has; what it lacks is named, every one of them.
TEST(LosslessText, ComposesDecomposedLettersAndNamesEveryOneItLacks) {
  struct {
    const char* text;
    // A letter that cannot be composed into one the charset has is reported at the mark: "a" with
    // a tilde gives column 2. A mark after a line break or a token has no letter to join and is
    // named by itself; after {tab}, which takes five columns, it stands at column 6.
    const char* record;  // or the faults, "LINE:COLUMN: message" each
  } cases[] = {
      {"e\xCC\x81t\xC3\xA9", "\x82t\x82\xFE"},
      {"A\xCC\x8Angstr\xC3\xB6m", "\x8Fngstr\x94m\xFE"},
      {"u\xCC\x88{centre}\nN\xCC\x83", "\x81\xFD\xA5\xFE"},
      {"a\xCC\x83", "1:2: U+00E3 LATIN SMALL LETTER A WITH TILDE"},
      {"a\n\xCC\x81", "2:1: U+0301 COMBINING ACUTE ACCENT"},
      {"{tab}\xCC\x81", "1:6: U+0301 COMBINING ACUTE ACCENT"},
      {"x\xC2\xB2 \xE2\x82\xAC\nok\xC2\xA0",
       "1:2: U+00B2 SUPERSCRIPT TWO\n1:4: U+20AC EURO SIGN\n"
       "2:3: U+00A0 NO-BREAK SPACE"},
  };
  for (const auto& c : cases) {
    std::string record;
    std::vector<RSC_FAULT_TYPE> faults;
    std::string got;
    // The record counts only when the import succeeds; otherwise got stays empty and is filled
    // from the faults below.
    if (lossless_import(c.text, CHARSET_CP437, record, faults, 20, nullptr)) {
      got = record;
    }
    const std::string words = ": the game's character set has no such letter";
    for (const RSC_FAULT_TYPE& fault : faults) {
      std::string message = fault.message;
      // The shared ending is checked and then cut off, which keeps the table short. A message
      // shorter than words would make the unsigned subtraction wrap and substr throw.
      EXPECT_EQ(words, message.substr(message.size() - words.size())) << c.text;
      message.resize(message.size() - words.size());
      got += (got.empty() ? "" : "\n") + std::to_string(fault.line) + ":" +
             std::to_string(fault.column) + ": " + message;
    }
    EXPECT_EQ(c.record, got) << c.text;
  }
  std::string record;
  std::vector<RSC_FAULT_TYPE> faults;
  // Three bad characters against a limit of two.
  EXPECT_FALSE(lossless_import("\xC2\xB2\xC2\xB2\xC2\xB2", CHARSET_CP437,
                               record, faults, 2, nullptr));
  EXPECT_EQ(2u, faults.size()) << "no more than asked";
}

TEST(LosslessText, SaysWhereEachByteOfTheRecordWasRead) {
  std::string record;
  std::vector<RSC_FAULT_TYPE> faults;
  std::vector<uint32_t> origins;
  const std::string text =
      "a{centre}\nb\xC3\xA9"
      "e\xCC\x81{{";
  ASSERT_TRUE(
      lossless_import(text, CHARSET_CP437, record, faults, 20, &origins));
  EXPECT_EQ(
      "a\xFD"
      "b\x82\x82{\xFE",
      record);
  // Offsets are in bytes: {centre} starts at 1 and takes eight bytes, its line end is at 9, so "b"
  // is at 10. The ready-made letter is at 11, the "e" with its mark at 13 and "{{" at 16. The last
  // entry, for the implied 0xFE, is the size of the text, 18.
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 10, 11, 13, 16,
                                   static_cast<uint32_t>(text.size())}),
            origins);
}

TEST(LosslessText, TakesTextsUpToTheLongestRecord) {
  std::string record;
  RSC_FAULT_TYPE error;
  EXPECT_TRUE(
      lossless_import(std::string(65534, 'a'), CHARSET_RAW, record, error));
  EXPECT_EQ(65535u, record.size());
  EXPECT_FALSE(
      lossless_import(std::string(65535, 'a'), CHARSET_RAW, record, error));
  EXPECT_EQ(0, error.line);
  EXPECT_NE(std::string::npos, error.message.find("65,535"));
  EXPECT_TRUE(lossless_import(std::string(65535, 'a') + "{noend}", CHARSET_RAW,
                              record, error));
}

// Any input either parses, and what it gives exports back to itself, or is
// refused at a position inside the input.
TEST(LosslessText, AnyInputParsesOrIsRefusedWithItsPosition) {
  // A fixed seed makes a failing round come back on the next run, as the standard fixes the
  // sequence of mt19937.
  std::mt19937 random(20261222);
  // Braces and line ends are repeated to make them likelier, as they decide how the text around
  // them is read. The literal is split after \xFF because the "c" that follows is a hex digit and
  // would be taken into the escape.
  const std::string alphabet =
      "{}{}{}ab \n\n\r\t\x01\x7F\xC3\xA4\xE2\x94\x80\xFC\xFE\xFF"
      "centrdvaiulobxFD0123456789";
  const char* words[] = {"{centre}", "{variant}", "{end}",   "{noend}",
                         "{tab}",    "{nul}",     "{{",      "{8a}",
                         "\r\n",     "{CENTER}",  "\xC2\xA0"};
  int parsed = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string input;
    int length = static_cast<int>(random() % 24);
    for (int i = 0; i < length; ++i) {
      // About one piece in four is a whole word, since tokens put together from single characters
      // would rarely be complete.
      if (random() % 4 == 0) {
        input += words[random() % (sizeof words / sizeof words[0])];
      } else {
        input += alphabet[random() % alphabet.size()];
      }
    }
    for (RSC_CHARSET_TYPE charset : {CHARSET_RAW, CHARSET_CP437}) {
      std::string record;
      RSC_FAULT_TYPE error;
      if (lossless_import(input, charset, record, error)) {
        ++parsed;
        // The input itself need not come back, because one record can be written in several ways
        // ("{CENTER}" or "{centre}"); it is the record that must stay the same.
        std::string again;
        ASSERT_TRUE(lossless_import(lossless_export(record, charset), charset,
                                    again, error))
            << input;
        ASSERT_EQ(record, again) << input;
        continue;
      }
      int32_t lines = 1;
      for (char ch : input) lines += ch == '\n';
      ASSERT_GE(error.line, 1) << input;
      ASSERT_LE(error.line, lines) << input;
      ASSERT_GE(error.column, 1) << input;
      // The byte count bounds the column because every character takes at least one byte.
      ASSERT_LE(error.column, static_cast<int32_t>(input.size())) << input;
      ASSERT_FALSE(error.message.empty());
    }
  }
  // Guards against a test that passes because nearly everything is refused; there are 40,000
  // attempts, two for each round.
  EXPECT_GT(parsed, 1000) << "the inputs should not all be refused";
}

TEST(LosslessText, RandomRecordsSurvive) {
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string record;
    int length = static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) {
      // One draw in four is forced to a code from 0xFC to 0xFF. With even draws a code would come
      // up once in 64 bytes, and neighbours such as a centred break before a line break, or two
      // ends in a row, would be rare.
      record += static_cast<char>(random() % 4 == 0 ? 0xFC + random() % 4
                                                    : random() % 256);
    }
    for (RSC_CHARSET_TYPE charset : {CHARSET_RAW, CHARSET_CP437}) {
      RSC_FAULT_TYPE error;
      ASSERT_EQ(record, lossless_round_trip(record, charset, error));
    }
  }
}

// The plain import must make the record the one-text tool makes of the
// same file.
TEST(PlainText, ImportsAsTheToolsOwnTextFileReader) {
  // The long cases sit around the size limits once each TAB has become five spaces: 13,000 TABs
  // and an "x" give 65,001 bytes plus 0xFE, which still fits, while 16,000 TABs give 80,000, which
  // does not, although the file itself is small enough.
  const std::string cases[] = {
      "",
      "a\r\nb",
      "a\nb\n",
      "a\rb",
      "\t",
      std::string(30, '\t'),
      "a\x1A"
      "b",
      std::string("a\0b", 3),
      "\xFC\xFD\xFE\xFF\x80",
      std::string(64000, 'x'),
      std::string(13000, '\t') + "x",
      std::string(16000, '\t'),
  };
  for (const std::string& file : cases) {
    FAKE_DISK_TYPE disk("in.txt", file);
    // Locals are destroyed in reverse order, so swap, which was given the address of disk, goes
    // before disk does.
    OPS_SWAP_TYPE swap(&disk);
    RSC_TYPE rsc;
    // The result is an array the caller must delete[]; a null pointer is the refusal that
    // plain_import has to match.
    char* expected = rsc.read_textfile("in.txt");
    std::string record;
    RSC_FAULT_TYPE error;
    bool ours = plain_import(file, CHARSET_RAW, record, error);
    ASSERT_EQ(expected != nullptr, ours) << file.size() << " bytes";
    if (expected != nullptr) {
      EXPECT_EQ(std::string(expected), record) << file.substr(0, 20);
      delete[] expected;
    }
  }
  std::string record;
  RSC_FAULT_TYPE error;
  EXPECT_FALSE(
      plain_import(std::string(64001, 'x'), CHARSET_RAW, record, error));
  EXPECT_NE(std::string::npos, error.message.find("64,000"));
}

TEST(PlainText, Cp437CarriesEveryHighByteBothWays) {
  std::string high;
  // Stops at 0xFB because the four codes above it do not survive the plain form: they become line
  // ends or are dropped.
  for (int byte = 0x80; byte <= 0xFB; ++byte) high += static_cast<char>(byte);
  std::string text = plain_export("A" + high +
                                      "\xFC"
                                      "B\xFE",
                                  CHARSET_CP437);
  EXPECT_TRUE(is_valid_utf8_and_printable(text));
  std::string record;
  RSC_FAULT_TYPE error;
  ASSERT_TRUE(plain_import(text, CHARSET_CP437, record, error))
      << error.message;
  EXPECT_EQ("A" + high +
                "\xFC"
                "B\xFE",
            record);
  EXPECT_FALSE(plain_import("ok\n\xE2\x82\xAC", CHARSET_CP437, record, error));
  EXPECT_EQ(2, error.line);
  EXPECT_EQ(1, error.column);
}

TEST(PlainText, DecodesAsTheExtractAndCutsAt16Bits) {
  EXPECT_EQ("a\nb\nc", plain_decode("a\xFC"
                                    "b\xFD"
                                    "c\xFE\xFF"));
  EXPECT_EQ("ab", plain_decode(std::string("ab\0cd", 5)));
  std::string long_text(65536 + 3, 'x');
  // The offsets differ by 65,539, whose low 16 bits are 3, so just three bytes are read; a
  // difference of 65,535 below is kept whole.
  EXPECT_EQ(3u, plain_extent(long_text, 100, 100 + 65536 + 3).size());
  EXPECT_EQ(65535u, plain_extent(long_text, 0, 65535).size());
}

TEST(ListingText, ShowsOneLineAndJsonKeepsEveryByte) {
  std::string decoded = "a\nb\\\x01\x84\"";
  EXPECT_EQ("a\\nb\\\\\\x01\\x84\"", preview_text(decoded, CHARSET_RAW));
  EXPECT_EQ("a\\nb\\\\\\x01\xC3\xA4\"", preview_text(decoded, CHARSET_CP437));
  EXPECT_EQ("a\\nb\\\\\\u0001\\u0084\\\"", json_text(decoded, CHARSET_RAW));
  EXPECT_EQ("a\\nb\\\\\\u0001\xC3\xA4\\\"", json_text(decoded, CHARSET_CP437));
}

// Each piece as KIND:BYTES, each fault as LINE:COLUMN, for the tables.
std::string pieces_of(const std::string& text,
                      const LOSSLESS_DRAFT_TYPE& draft) {
  std::string out;
  for (const LOSSLESS_PIECE_TYPE& piece : draft.pieces) {
    out += out.empty() ? "" : " ";
    // The kind's value is the index into "CUF", so the letters must stay in the order of the enum:
    // code, unknown, fault.
    out += "CUF"[piece.kind];
    out += ":" + text.substr(piece.begin, piece.end - piece.begin);
    // A token that was read has -1 here, which must not be used as an index.
    if (piece.fault >= 0) {
      const RSC_FAULT_TYPE& fault =
          draft.faults[static_cast<size_t>(piece.fault)];
      out +=
          "@" + std::to_string(fault.line) + ":" + std::to_string(fault.column);
    }
  }
  return out;
}

// A draft is read on past every fault, and each token and fault is marked
// where it stands.
TEST(LosslessDraft, MarksEveryTokenAndFaultAndReadsOn) {
  struct {
    const char* text;
    const char* pieces;
    // A fault leaves nothing in the record, so removing {bogus} leaves the two spaces around it. A
    // "{" that begins no token is passed over alone and the "x" after it is kept. A misplaced
    // {noend} has no effect, and the final 0xFE is added as usual.
    const char* record;  // as far as it could be read
  } cases[] = {
      {"plain", "", "plain\xFE"},
      {"a{centre}\nb{{c{1b}", "C:{centre} C:{{ C:{1b}",
       "a\xFD"
       "b{c\x1B\xFE"},
      {"ok\nthen {bogus} here {x", "U:{bogus}@2:6 F:{@2:19",
       "ok\xFCthen  here x\xFE"},
      {"\xE2\x82\xAC{tab}\t{noend}x",
       "F:\xE2\x82\xAC@1:1 C:{tab} F:\t@1:7 "
       "F:{noend}@1:8",
       "\tx\xFE"},
      {"a\rb{end}", "F:\r@1:2 C:{end}", "ab\xFE\xFE"},
      {"{Variant}{noend}", "C:{Variant} C:{noend}", "\xFF"},
  };
  for (const auto& c : cases) {
    LOSSLESS_DRAFT_TYPE draft;
    bool clean = lossless_read_draft(c.text, CHARSET_CP437, 20, draft);
    EXPECT_EQ(c.pieces, pieces_of(c.text, draft)) << c.text;
    EXPECT_EQ(c.record, draft.record) << c.text;
    EXPECT_EQ(clean, draft.faults.empty()) << c.text;
    EXPECT_FALSE(draft.cut) << c.text;
  }
}

// What the live check shows is what Apply will say: the import's record, or
// its fault first.
TEST(LosslessDraft, AgreesWithTheImport) {
  const char* texts[] = {
      "plain",
      "a{centre}\r\nb",
      "x{bogus}",
      "{",
      "{nul}{00}{FF}",
      "a\x01",
      "\xC2\xB2 {bad}",
      "{noend}x",
      "e\xCC\x81",
      "\xFF",
      "{abcdefghijklmnopq}",
      "a{noend}",
  };
  for (const char* text : texts) {
    std::string record;
    RSC_FAULT_TYPE error;
    bool imported = lossless_import(text, CHARSET_CP437, record, error);
    LOSSLESS_DRAFT_TYPE draft;
    // The limit of 20 lies above the number of faults in each text, so the draft is never cut
    // short and the two results can be compared.
    EXPECT_EQ(imported, lossless_read_draft(text, CHARSET_CP437, 20, draft))
        << text;
    if (imported) {
      EXPECT_EQ(record, draft.record) << text;
      continue;
    }
    // ASSERT, because the lines below read the first fault.
    ASSERT_FALSE(draft.faults.empty()) << text;
    EXPECT_EQ(error.line, draft.faults[0].line) << text;
    EXPECT_EQ(error.column, draft.faults[0].column) << text;
    EXPECT_EQ(error.message, draft.faults[0].message) << text;
  }
  LOSSLESS_DRAFT_TYPE draft;
  EXPECT_FALSE(lossless_read_draft(std::string(65535, 'a') + "{bad}",
                                   CHARSET_RAW, 20, draft));
  ASSERT_EQ(2u, draft.faults.size()) << "its token and its length";
  EXPECT_EQ(0, draft.faults[1].line);
}

// The reading counts as cut when there is a fault beyond the limit, not when the limit is reached:
// four bad tokens against three are cut, three against three are not.
TEST(LosslessDraft, StopsAtTheLimitAndSaysSo) {
  LOSSLESS_DRAFT_TYPE draft;
  EXPECT_FALSE(lossless_read_draft("{a}{b}{c}{d}", CHARSET_CP437, 3, draft));
  EXPECT_EQ(3u, draft.faults.size());
  EXPECT_TRUE(draft.cut);
  EXPECT_FALSE(lossless_read_draft("{a}{b}{c}", CHARSET_CP437, 3, draft));
  EXPECT_FALSE(draft.cut) << "the last fault ended the text";
}

// The preview's lines are the extract's decoding, laid out: each line as
// TEXT|WIDTH, "|c" when centred, and each dropped code as CODE@COLUMN.
TEST(PreviewLines, LayOutTheTextAsTheExtractDecodesIt) {
  struct {
    // A std::string with a given length, because one record has a NUL inside; what follows the NUL
    // must not show in the preview.
    std::string record;
    // A break just before the end code leaves an empty last line, "|0", and an empty record is one
    // empty line too. A TAB counts as five columns, so "a", TAB, "b" is 7 wide. Dropped codes take
    // no column: 0xFF after "one" is at 3, and 0xFE after "two" at 6.
    const char* lines;  // one per line
  } cases[] = {
      {"plain\xFE", "plain|5"},
      {"Title\xFD"
       "body\xFC\xFE",
       "Title|5|c\nbody|4\n|0"},
      {std::string("seen\0gone\xFC more\xFE", 16), "seen|4"},
      {"a\tb\xFE", "a     b|7"},
      {"one\xFFtwo\xFE"
       "x\xFE",
       "onetwox|7 FF@3 FE@6"},
      {"\x84\x01\xFE", "\xC3\xA4\xC2\xB7|2"},
      {"no end", "no end|6"},
      {"", "|0"},
  };
  for (const auto& c : cases) {
    std::string got;
    bool first = true;
    for (const PREVIEW_LINE_TYPE& line : preview_lines(c.record)) {
      got += first ? "" : "\n";
      first = false;
      got += line.text + "|" + std::to_string(line.width);
      if (line.centred) got += "|c";
      for (const PREVIEW_MARK_TYPE& mark : line.marks) {
        got += format_text(" %02X@%d", mark.code, mark.column);
      }
    }
    EXPECT_EQ(c.lines, got) << c.record;
  }
}

}  // namespace
