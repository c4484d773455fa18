// intro-docgen: the options and exit statuses of every program, written from
// the programs' own tables (platform/host/option_table.h) for the manual
// pages and the docs, so that neither repeats them by hand (a build step;
// not installed).
//
//   intro-docgen man PROGRAM TEMPLATE OUT
//       TEMPLATE with its lines `.\" generated: options` and
//       `.\" generated: exit-status` replaced by the roff of PROGRAM's table
//   intro-docgen markdown PROGRAM options|exit-status
//       the Markdown table on standard output (scripts/docs.sh)
//
// Exit status: 0 done; 1 a file could not be read or written; 2 bad
// arguments.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/options.h"
#include "platform/headless/record_options.h"
#include "platform/host/output_files.h"
#include "platform/serve/options.h"
#include "platform/web/page_options.h"
#include "records/exit_status.h"
#include "tools/crunch_tool.h"

namespace intro {
namespace {

constexpr std::string_view kUsage =
    "usage: intro-docgen man PROGRAM TEMPLATE OUT\n"
    "       intro-docgen markdown PROGRAM options|exit-status\n"
    "PROGRAM: intro, intro-record, intro-serve, intro-crunch or web (markdown options only)\n";

std::optional<ProgramFace> FaceOf(std::string_view program) {
    if (program == "intro") return DesktopFace();
    if (program == "intro-record") return RecordFace();
    if (program == "intro-serve") return serve::ServeFace();
    if (program == "intro-crunch") return CrunchFace();
    if (program == "web") return PageFace();
    return std::nullopt;
}

// The paragraph of an option: its manual text, else its help as a sentence.
std::string Paragraph(const OptionText& rule) {
    if (!rule.manual.empty()) return std::string(rule.manual);
    std::string text(rule.help);
    for (char& c : text) {
        if (c == '\n') c = ' ';
    }
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    if (!text.empty() && text.back() != '.') text += '.';
    return text;
}

// Text in roff: `marked` in bold, the hyphens of options as minus signs
// (what man pages are searched and copied by), × as the multiplication sign.
std::string Roff(std::string_view text) {
    std::string out;
    bool bold = false;
    bool optionWord = false;  // within a word that began with '-'
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool wordStart = i == 0 || text[i - 1] == ' ' || text[i - 1] == '(' || text[i - 1] == '`';
        if (c == ' ') optionWord = false;
        if (c == '`') {
            out += bold ? "\\fR" : "\\fB";
            bold = !bold;
        } else if (c == '-' && (optionWord || wordStart)) {
            optionWord = true;
            out += "\\-";
        } else if (c == '\\') {
            out += "\\e";
        } else if (text.compare(i, 2, "×") == 0) {
            out += "\\(mu";
            ++i;
        } else {
            out += c;
        }
    }
    // A line of text may not begin as a request does.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

std::string RoffTag(const OptionText& rule) {
    const auto value = [&rule] {
        if (rule.value == OptionValue::Required) return " \\fI" + Roff(rule.valueName) + "\\fR";
        if (rule.value == OptionValue::Optional) return "[=\\fI" + Roff(rule.valueName) + "\\fR]";
        return std::string();
    };
    std::string tag = "\\fB" + Roff(rule.name) + "\\fR" + value();
    if (!rule.alias.empty()) tag += ", \\fB" + Roff(rule.alias) + "\\fR" + value();
    return tag;
}

std::string RoffOptions(const ProgramFace& face) {
    std::string out;
    for (const OptionText* rule : face.options) out += ".TP\n" + RoffTag(*rule) + "\n" + Roff(Paragraph(*rule)) + "\n";
    return out;
}

std::string RoffExitStatuses(const ProgramFace& face) {
    std::string out;
    for (const ExitStatusText& status : face.exitStatuses) {
        out += ".TP\n.B " + std::to_string(status.status) + "\n" + Roff(status.meaning) + "\n";
    }
    return out;
}

// A table cell: no line breaks, and a '|' that does not end the cell.
std::string Cell(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '|') out += "\\|";
        else out += c == '\n' ? ' ' : c;
    }
    return out;
}

std::string MarkdownOptions(const ProgramFace& face) {
    std::string out;
    out.append("| ").append(face.address.empty() ? "option" : "address").append(" | meaning |\n|---|---|\n");
    for (const OptionText* rule : face.options) {
        const std::string value = ValueSpelling(*rule);
        std::string tag;
        if (!face.address.empty()) {
            // --seed N as the address spells it: PAGE?seed=N.
            tag.append("`").append(face.address).append("?").append(rule->name.substr(2)).append("=");
            tag.append(rule->valueName).append("`");
        } else {
            tag.append("`").append(rule->name).append(value).append("`");
        }
        if (!rule->alias.empty()) tag.append(", `").append(rule->alias).append(value).append("`");
        out.append("| ").append(Cell(tag)).append(" | ").append(Cell(Paragraph(*rule))).append(" |\n");
    }
    return out;
}

std::string MarkdownExitStatuses(const ProgramFace& face) {
    std::string out = "| status | meaning |\n|---|---|\n";
    for (const ExitStatusText& status : face.exitStatuses) {
        out += "| " + std::to_string(status.status) + " | " + Cell(status.meaning) + " |\n";
    }
    return out;
}

bool FillTemplate(const ProgramFace& face, const std::string& templatePath, const std::string& outPath,
                  std::string& error) {
    std::ifstream in(templatePath, std::ios::binary);
    if (!in) {
        error = "cannot read " + templatePath + ": " + std::strerror(errno);
        return false;
    }
    std::string page;
    bool options = false;
    bool exitStatuses = false;
    for (std::string line; std::getline(in, line);) {
        if (line == ".\\\" generated: options") {
            page += RoffOptions(face);
            options = true;
        } else if (line == ".\\\" generated: exit-status") {
            page += RoffExitStatuses(face);
            exitStatuses = true;
        } else {
            page += line + "\n";
        }
    }
    if (in.bad()) {
        error = "cannot read " + templatePath + ": " + std::strerror(errno);
        return false;
    }
    if (!options || !exitStatuses) {
        error = templatePath + ": no line '.\\\" generated: " + (options ? "exit-status" : "options") + "'";
        return false;
    }
    errno = 0;
    if (!WriteWholeFile(outPath, std::vector<std::uint8_t>(page.begin(), page.end()))) {
        error = "cannot write " + outPath + ": " + std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

int Main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const auto face = args.size() >= 2 ? FaceOf(args[1]) : std::nullopt;
    const bool man = args.size() == 4 && args[0] == "man" && face && face->address.empty();
    const bool markdown = args.size() == 3 && args[0] == "markdown" && (args[2] == "options" || args[2] == "exit-status");
    if (!face || (!man && !markdown)) {
        std::fputs(kUsage.data(), stderr);
        return kExitBadOptions;
    }
    if (markdown) {
        const std::string table = args[2] == "options" ? MarkdownOptions(*face) : MarkdownExitStatuses(*face);
        if (std::fwrite(table.data(), 1, table.size(), stdout) != table.size() || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "intro-docgen: cannot write the table: %s\n", std::strerror(errno));
            return kExitFailed;
        }
        return kExitOk;
    }
    std::string error;
    if (!FillTemplate(*face, std::string(args[2]), std::string(args[3]), error)) {
        std::fprintf(stderr, "intro-docgen: %s\n", error.c_str());
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace
}  // namespace intro

int main(int argc, char** argv) { return intro::Main(argc, argv); }
