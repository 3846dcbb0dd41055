// Parsing of init messages and player commands (see protocol.h).
#include "protocol.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Parses the text of datagrams in one forward pass. The small readers take a position and return
// the one behind what they consumed, and the parsers chain them, giving up at the first part that
// does not fit. No state is kept between calls: results go into the caller's variables, and the
// NUL at the end of the text stops the scans.
static const char* skip_blanks(const char* p) {
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
  return p;
}

// A word of lower-case letters and underscores into `out` (at most cap - 1).
static const char* read_word(const char* p, char* out, int cap) {
  // A longer word is cut, not refused: a 16-byte buffer keeps 15 characters and the rest stays
  // unread, which matches no keyword here.
  int n = 0;
  while ((std::islower(static_cast<unsigned char>(*p)) || *p == '_') && n < cap - 1) out[n++] = *p++;
  out[n] = '\0';
  return p;
}

// A finite number that ends at a blank or a closing parenthesis.
static const char* read_number(const char* p, double* out) {
  p = skip_blanks(p);
  // strtod would also take "inf" and "nan"; this stops the bare words, and isfinite below stops
  // "-inf" and an overflow such as 1e999.
  if (!(std::isdigit(static_cast<unsigned char>(*p)) || *p == '-' || *p == '+' || *p == '.')) return nullptr;
  char* end = nullptr;
  const double v = std::strtod(p, &end);
  if (end == p || !std::isfinite(v) || !(*end == ' ' || *end == ')')) return nullptr;
  *out = v;
  return end;
}

const char* parse_init(const char* text, InitRequest& out) {
  static const char* const Unknown = "(error unknown_command)";
  static const char* const Form = "(error illegal_command_form)";
  std::memset(&out, 0, sizeof out);
  const char* p = skip_blanks(text);
  if (*p++ != '(') return Unknown;
  char word[16];
  p = read_word(p, word, sizeof word);
  if (std::strcmp(word, "reconnect") == 0) return "(error no_such_team_or_player)";
  // read_word stops at a digit, so "(init2 A)" also yields "init"; the character after the word
  // tells them apart.
  if (std::strcmp(word, "init") != 0 || (*p != ' ' && *p != '(')) return Unknown;
  p = skip_blanks(p);
  if (*p == ')') return Unknown;
  int n = 0;
  // n counts on past the buffer's limit so that a long name can be told afterwards; the memset
  // above left the NUL behind a name of full length.
  for (; *p && *p != ' ' && *p != '(' && *p != ')'; ++p, ++n) {
    if (!teamnamechar(*p)) return "(error illegal_teamname)";
    if (n < TeamNameMax) out.team[n] = *p;
  }
  if (n == 0) return "(error illegal_teamname)";
  if (n > TeamNameMax) return "(error illegal_teamname_or_too_long_teamname)";
  out.version = 3;
  for (;;) {
    p = skip_blanks(p);
    if (*p == ')') break;
    if (*p++ != '(') return Form;
    p = read_word(p, word, sizeof word);
    if (std::strcmp(word, "version") == 0) {
      p = read_number(p, &out.version);
      if (!p) return Form;
    } else if (std::strcmp(word, "goalie") != 0 || out.goalie) {
      // Reached by an unknown word and by a second "(goalie)"; a repeated version is accepted and
      // the last one counts.
      return Form;
    } else {
      out.goalie = true;
    }
    p = skip_blanks(p);
    if (*p++ != ')') return Form;
  }
  p = skip_blanks(p + 1);
  return *p ? Form : nullptr;
}

int parse_command(const char** text, Command& out) {
  struct Form {
    const char* name;
    CmdKind kind;
    int args;
  };
  static const Form Forms[] = {{"move", CmdMove, 2}, {"turn", CmdTurn, 1},   {"dash", CmdDash, 1},
                               {"kick", CmdKick, 2}, {"catch", CmdCatch, 1}, {"turn_neck", CmdTurnNeck, 1}};
  // *text moves only past a complete command, so after -1 it still stands before the faulty one.
  const char* p = skip_blanks(*text);
  if (*p == '\0') return 0;
  if (*p++ != '(') return -1;
  char word[16];
  p = read_word(p, word, sizeof word);
  for (const Form& f : Forms) {
    if (std::strcmp(word, f.name) != 0) continue;
    out.kind = f.kind;
    out.arg[0] = out.arg[1] = 0;
    for (int i = 0; i < f.args; ++i)
      if (!(p = read_number(p, &out.arg[i]))) return -1;
    p = skip_blanks(p);
    if (*p++ != ')') return -1;
    *text = p;
    return 1;
  }
  return -1;
}

int parse_dispinit(const char* text) {
  const char* p = skip_blanks(text);
  // With this prefix a malformed rest gives -1, not 0, so the greeting is answered as a monitor's
  // and never tried as a player's init.
  if (std::strncmp(p, "(dispinit", 9) != 0) return 0;
  p = skip_blanks(p + 9);
  if (*p == ')') return -1;  // the binary monitors of versions 1 and 2
  char word[16];
  p = read_word(p, word, sizeof word);
  if (std::strcmp(word, "version") != 0) return -1;
  double version;
  if (!(p = read_number(p, &version))) return -1;
  p = skip_blanks(p);
  if (*p++ != ')' || *skip_blanks(p)) return -1;
  return version == 3 || version == 4 || version == 5 ? static_cast<int>(version) : -1;
}

bool parse_dispbye(const char* text) {
  const char* p = skip_blanks(text);
  if (std::strncmp(p, "(dispbye", 8) != 0) return false;
  p = skip_blanks(p + 8);
  return *p == ')' && !*skip_blanks(p + 1);
}

void printable(const char* text, char* out, int cap) {
  int n = 0;
  // The cast keeps bytes from 128 up as they are; as signed chars they would count as below 32.
  for (; text[n] && n < cap - 1; ++n) out[n] = static_cast<unsigned char>(text[n]) < 32 ? '?' : text[n];
  out[n] = '\0';
}
