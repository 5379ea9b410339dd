// The examples of output in README.md and the manual pages, run: each is
// marked with the command that prints it, and what the page shows must be
// what the command prints on the example node.
//
//   README.md     <!-- example: command -->      before an indented block
//   manual page   .\" example: command           before a .nf or .EX block
//
// The command runs in sh, with the built programs first on PATH, in a
// scratch copy of examples/node that stands for /srv/fido; the shipped
// contrib/ravlen.cfg stands for /etc/ftn/ravlen.cfg. In the block, lines
// that begin with "$ " are the prompt and its command, the others the
// output; a line "..." stands for any number of lines. Trailing blanks do
// not count.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/test_util.h"

namespace ravlen {
namespace {

namespace fs = std::filesystem;

struct Example {
  std::string where;  // page:line of the marker
  std::string command;
  std::vector<std::string> shown;  // the block's lines, prompts included
};

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Trimmed(std::string line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// The indented blocks of a Markdown page; *marked gets the marker's command
// of each (empty when unmarked).
struct Block {
  std::size_t line;  // 1-based, of its first line
  std::string command;
  std::vector<std::string> lines;
};

std::vector<Block> ReadmeBlocks(const std::vector<std::string>& text) {
  const std::string open = "<!-- example: ";
  const std::string close = " -->";
  std::vector<Block> blocks;
  std::string command;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string& line = text[i];
    if (StartsWith(line, open) && line.size() > open.size() + close.size() &&
        line.compare(line.size() - close.size(), close.size(), close) == 0) {
      command = line.substr(open.size(), line.size() - open.size() - close.size());
      continue;
    }
    if (!StartsWith(line, "    ")) {
      if (!Trimmed(line).empty()) command.clear();
      continue;
    }
    Block block{i + 1, command, {}};
    for (; i < text.size(); ++i) {
      const bool more = StartsWith(text[i], "    ");
      const bool gap = Trimmed(text[i]).empty() && i + 1 < text.size() && StartsWith(text[i + 1], "    ");
      if (!more && !gap) break;
      block.lines.push_back(more ? text[i].substr(4) : "");
    }
    blocks.push_back(block);
    command.clear();
  }
  return blocks;
}

// The text of a roff line in a no-fill block; false when it holds an escape
// this reader does not know.
bool Unroffed(const std::string& line, std::string* text) {
  text->clear();
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\') {
      *text += line[i];
      continue;
    }
    std::string rest = line.substr(i + 1);
    if (StartsWith(rest, "-")) {
      *text += '-';
      i += 1;
    } else if (StartsWith(rest, "&")) {
      i += 1;
    } else if (StartsWith(rest, "e")) {
      *text += '\\';
      i += 1;
    } else if (StartsWith(rest, "(dq")) {
      *text += '"';
      i += 3;
    } else if (StartsWith(rest, "(aq")) {
      *text += '\'';
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

std::vector<Block> ManBlocks(const std::vector<std::string>& text, std::vector<std::string>* unknown) {
  const std::string marker = ".\\\" example: ";
  std::vector<Block> blocks;
  std::string command;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string& line = text[i];
    if (StartsWith(line, marker)) {
      command = line.substr(marker.size());
      continue;
    }
    if (line != ".nf" && line != ".EX") {
      // A marker stands before its block, with requests between them only.
      if (!StartsWith(line, ".")) command.clear();
      continue;
    }
    Block block{i + 2, command, {}};
    for (++i; i < text.size() && text[i] != ".fi" && text[i] != ".EE"; ++i) {
      if (StartsWith(text[i], ".")) continue;
      std::string plain;
      if (!Unroffed(text[i], &plain)) unknown->push_back(text[i]);
      block.lines.push_back(plain);
    }
    blocks.push_back(block);
    command.clear();
  }
  return blocks;
}

bool IsPrompt(const std::string& line) { return StartsWith(line, "$ "); }

// Whether the shown lines (prompts left out) match the printed ones, "..."
// standing for any number of lines.
bool Matches(const std::vector<std::string>& shown, std::size_t s, const std::vector<std::string>& printed,
             std::size_t p) {
  if (s == shown.size()) return p == printed.size();
  if (shown[s] == "...") {
    for (std::size_t q = p; q <= printed.size(); ++q) {
      if (Matches(shown, s + 1, printed, q)) return true;
    }
    return false;
  }
  return p < printed.size() && Trimmed(shown[s]) == Trimmed(printed[p]) && Matches(shown, s + 1, printed, p + 1);
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Runs the example's command on a fresh copy of the example node; what it
// printed, with the copy's paths written as the page writes them.
std::vector<std::string> Run(const std::string& command) {
  testing::TempDir root;
  const std::string node = root / "srv/fido";
  const std::string etc = root / "etc/ftn";
  fs::create_directories(root / "srv");
  fs::create_directories(etc);
  fs::copy(std::string(RAVLEN_SOURCE_DIR) + "/examples/node", node, fs::copy_options::recursive);
  for (const auto& [from, to] : {std::pair{std::string(RAVLEN_SOURCE_DIR) + "/examples/node/ravlen.cfg", node + "/ravlen.cfg"},
                                 std::pair{std::string(RAVLEN_SOURCE_DIR) + "/contrib/ravlen.cfg", etc + "/ravlen.cfg"}}) {
    std::string cfg = ReadAll(from);
    ReplaceAll(cfg, "/srv/fido", node);
    WriteAll(to, cfg);
  }
  std::string run = command;
  ReplaceAll(run, "/srv/fido", node);
  ReplaceAll(run, "/etc/ftn", etc);
  const std::string bin = fs::path(testing::RavlenBinary()).parent_path().string();
  testing::RunResult r =
      testing::RunProgram("/bin/sh", {"-c", "exec 2>&1; PATH='" + bin + "':$PATH; " + run}, node);
  std::string out = r.out;
  ReplaceAll(out, node, "/srv/fido");
  ReplaceAll(out, etc, "/etc/ftn");
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

void CheckPage(const std::string& name, const std::vector<Block>& blocks, int* examples) {
  for (const Block& block : blocks) {
    const std::string where = name + ":" + std::to_string(block.line);
    bool prompted = false;
    std::vector<std::string> shown;
    for (const std::string& line : block.lines) {
      if (IsPrompt(line)) {
        prompted = true;
      } else {
        shown.push_back(line);
      }
    }
    if (block.command.empty()) {
      // A prompt shows what a command prints: it must say which command.
      EXPECT_FALSE(prompted) << where << ": an example of output without a marker naming its command";
      continue;
    }
    ++*examples;
    std::vector<std::string> printed = Run(block.command);
    EXPECT_TRUE(Matches(shown, 0, printed, 0))
        << where << ": " << block.command << "\nThe page shows:\n" << Joined(shown) << "It prints:\n" << Joined(printed);
  }
}

TEST(DocumentedExamples, PrintWhatThePagesShow) {
  int examples = 0;
  CheckPage("README.md", ReadmeBlocks(Lines(std::string(RAVLEN_SOURCE_DIR) + "/README.md")), &examples);
  for (const char* page : {"ravlen.1", "ravlen.cfg.5", "msgdump.1", "ravlen-after-toss.1"}) {
    std::vector<std::string> unknown;
    std::vector<std::string> text = Lines(std::string(RAVLEN_MAN_DIR) + "/" + page);
    ASSERT_FALSE(text.empty()) << page;
    CheckPage(page, ManBlocks(text, &unknown), &examples);
    EXPECT_TRUE(unknown.empty()) << page << ": an escape this test does not read: " << Joined(unknown);
  }
  EXPECT_GE(examples, 4);  // the README's two, ravlen(1)'s two
}

// The matching itself: "..." stands for any lines, and nothing else does.
TEST(DocumentedExamples, ShownLinesMatchOnlyWhatIsPrinted) {
  const std::vector<std::string> printed = {"a", "b", "c "};
  struct Case {
    std::vector<std::string> shown;
    bool matches;
  };
  const Case cases[] = {
      {{"a", "b", "c"}, true},   {{"...", "c"}, true},   {{"a", "..."}, true}, {{"a", "...", "b", "c"}, true},
      {{"a", "c"}, false},       {{"a", "b"}, false},    {{"...", "d"}, false}, {{"a", "b", "c", "d"}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(Matches(c.shown, 0, printed, 0), c.matches) << Joined(c.shown);
}

}  // namespace
}  // namespace ravlen
