#include "platform/pkeys.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

constexpr int16_t key_escape = 27;
// A terminal sends the whole of a sequence in one write, and nobody types
// Esc and a second key this fast, so a silence this long ends a lone Esc.
constexpr int16_t sequence_wait_ms = 50;
// Parameter bytes beyond this are no key a terminal sends.
constexpr int sequence_limit = 32;
// Parameters above this are no key either; the cap keeps the sum in range.
constexpr int parameter_limit = 9999;

constexpr PESCAPE_TYPE lone_escape{key_escape, 0, -1};
constexpr PESCAPE_TYPE no_key{ESCAPE_NO_KEY, 0, -1};

PESCAPE_TYPE two_byte(int16_t code) {
  return code == 0 ? no_key : PESCAPE_TYPE{0, code, -1};
}

// The key of a sequence ending in a letter, the same after CSI and SS3.
int16_t code_for_letter(int final_byte) {
  switch (final_byte) {
    case 'A':
      return PKEY_UP;
    case 'B':
      return PKEY_DOWN;
    case 'C':
      return PKEY_RIGHT;
    case 'D':
      return PKEY_LEFT;
    case 'H':
      return PKEY_HOME;
    case 'F':
      return PKEY_END;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return static_cast<int16_t>(PKEY_F1 + (final_byte - 'P'));
    default:
      return 0;
  }
}

// The key of CSI n ~.
int16_t code_for_number(int number) {
  switch (number) {
    case 1:
    case 7:
      return PKEY_HOME;
    case 2:
      return PKEY_INSERT;
    case 3:
      return PKEY_DELETE;
    case 4:
    case 8:
      return PKEY_END;
    case 5:
      return PKEY_PAGE_UP;
    case 6:
      return PKEY_PAGE_DOWN;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<int16_t>(PKEY_F1 + (number - 11));  // F1..F5
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<int16_t>(PKEY_F1 + 5 + (number - 17));  // F6..F10
    case 23:
      return PKEY_F11;
    case 24:
      return PKEY_F12;
    default:
      return 0;
  }
}

struct SEQUENCE_TYPE {
  int number = 0;          // first parameter; 0 when there is none
  bool is_key = true;      // false for private or intermediate bytes
  int final_byte = -1;     // -1 when the sequence broke off
  int16_t left_over = -1;  // the byte that broke it off
};

// Reads parameter bytes up to the final byte of a sequence.
SEQUENCE_TYPE read_sequence(PKEY_BYTES_TYPE& bytes, int16_t first) {
  SEQUENCE_TYPE sequence;
  bool in_first_parameter = true;
  int16_t byte = first;
  for (int count = 0; count <= sequence_limit; ++count) {
    if (byte < 0) return sequence;
    if (byte >= 0x40 && byte <= 0x7E) {
      sequence.final_byte = byte;
      return sequence;
    }
    if (byte >= '0' && byte <= '9') {
      if (in_first_parameter && sequence.number <= parameter_limit)
        sequence.number = sequence.number * 10 + (byte - '0');
    } else if (byte == ';' || byte == ':') {
      in_first_parameter = false;
    } else if (byte >= 0x20 && byte <= 0x3F) {
      sequence.is_key = false;  // private marker or intermediate byte
    } else {
      sequence.left_over = byte;
      return sequence;
    }
    byte = bytes.next_byte(sequence_wait_ms);
  }
  sequence.is_key = false;
  return sequence;
}

PESCAPE_TYPE decode_csi(PKEY_BYTES_TYPE& bytes) {
  int16_t first = bytes.next_byte(sequence_wait_ms);
  if (first == '[') {  // the Linux console's F1..F5: CSI [ A .. CSI [ E
    int16_t letter = bytes.next_byte(sequence_wait_ms);
    if (letter >= 'A' && letter <= 'E')
      return two_byte(static_cast<int16_t>(PKEY_F1 + (letter - 'A')));
    return no_key;
  }
  SEQUENCE_TYPE sequence = read_sequence(bytes, first);
  PESCAPE_TYPE result = no_key;
  if (sequence.is_key && sequence.final_byte == '~') {
    result = two_byte(code_for_number(sequence.number));
  } else if (sequence.is_key && sequence.final_byte >= 0) {
    result = two_byte(code_for_letter(sequence.final_byte));
  }
  result.left_over = sequence.left_over;
  return result;
}

// The keypad in application mode sends SS3 and a letter for its keys.
int16_t keypad_key(int final_byte) {
  static constexpr char keypad[] = "*+,-./0123456789";  // SS3 j .. SS3 y
  if (final_byte == 'M') return '\r';
  if (final_byte >= 'j' && final_byte <= 'y') return keypad[final_byte - 'j'];
  return 0;
}

PESCAPE_TYPE decode_ss3(PKEY_BYTES_TYPE& bytes) {
  SEQUENCE_TYPE sequence =
      read_sequence(bytes, bytes.next_byte(sequence_wait_ms));
  PESCAPE_TYPE result = no_key;
  if (sequence.is_key && sequence.final_byte >= 0) {
    int16_t plain = keypad_key(sequence.final_byte);
    result = plain != 0 ? PESCAPE_TYPE{plain, 0, -1}
                        : two_byte(code_for_letter(sequence.final_byte));
  }
  result.left_over = sequence.left_over;
  return result;
}

// The test's keys, and the code byte owed after the 0 of a two-byte key,
// the same on every host.
const std::string* key_text = nullptr;
std::size_t key_next = 0;
int16_t pending_code = -1;

}  // namespace

int getch() {
  if (pending_code >= 0) {
    int code = pending_code;
    pending_code = -1;
    return code;
  }
  if (key_text != nullptr) {
    if (key_next >= key_text->size()) return KEY_END_OF_INPUT;
    return static_cast<unsigned char>((*key_text)[key_next++]);
  }
  return pkeys_host_key(&pending_code);
}

char tolower(char ch) {
  return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
}

PESCAPE_TYPE decode_escape(PKEY_BYTES_TYPE& bytes) {
  int16_t next = bytes.next_byte(sequence_wait_ms);
  if (next < 0) return lone_escape;
  if (next == key_escape) return {key_escape, 0, key_escape};
  if (next == '[') return decode_csi(bytes);
  if (next == 'O') return decode_ss3(bytes);
  return no_key;
}

// ---- Test hooks ---------------------------------------------------------

void set_console_keys(const std::string* keys) {
  key_text = keys;
  key_next = 0;
  pending_code = -1;
  pkeys_host_forget();
}
