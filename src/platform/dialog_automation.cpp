/*
 * Answers dialogs from a queue of comma-separated words and appends each dialog to a log as one
 * line. Question, the file dialogs and Password each consume the next answer in call order; Info,
 * Warning, Error and WindowShown consume none, so the list holds answers only for dialogs that
 * ask.
 */
#include "platform/dialog_automation.h"

#include <cstdlib>
#include <fstream>

namespace estampo {
namespace {

// Writes each LF as backslash-n and drops every CR, so a CRLF break also becomes one \n and the
// entry stays one line.
std::string EscapeLineBreaks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c != '\r') {
      out += c;
    }
  }
  return out;
}

const char* AnswerWord(DialogAnswer a) {
  switch (a) {
    case DialogAnswer::Yes:
      return "yes";
    case DialogAnswer::No:
      return "no";
    case DialogAnswer::Ok:
      return "ok";
    case DialogAnswer::Cancel:
      return "cancel";
  }
  return "no";
}

}  // namespace

AutomatedDialogs::AutomatedDialogs(std::string logPath, std::string_view answers)
    : logPath_(std::move(logPath)) {
  // Each comma ends one entry, so "yes,,b" yields yes, an empty entry and b, while a trailing
  // comma adds no empty last entry because the emptied view stops the loop.
  while (!answers.empty()) {
    const size_t comma = answers.find(',');
    answers_.emplace_back(answers.substr(0, comma));
    if (comma == std::string_view::npos) break;
    answers.remove_prefix(comma + 1);
  }
}

std::unique_ptr<AutomatedDialogs> AutomatedDialogs::FromEnvironment() {
  const char* log = std::getenv("ESTAMPO_DIALOG_LOG");
  // An unset or empty ESTAMPO_DIALOG_LOG both mean no automation; a missing answer list becomes an
  // empty queue.
  if (!log || !*log) return nullptr;
  const char* answers = std::getenv("ESTAMPO_DIALOG_ANSWERS");
  return std::make_unique<AutomatedDialogs>(log, answers ? answers : "");
}

void AutomatedDialogs::Log(std::string_view kind, const std::string& title, const std::string& text,
                           std::string_view answer) {
  if (logPath_.empty()) return;
  std::ofstream out(logPath_, std::ios::app | std::ios::binary);
  out << kind << '|' << EscapeLineBreaks(title) << '|' << EscapeLineBreaks(text) << '|' << answer
      << '\n';
}

std::optional<std::string> AutomatedDialogs::NextAnswer() {
  if (answers_.empty()) return std::nullopt;
  std::string a = std::move(answers_.front());
  answers_.pop_front();
  return a;
}

void AutomatedDialogs::Info(const std::string& title, const std::string& text) {
  Log("info", title, text, "ok");
}

void AutomatedDialogs::Warning(const std::string& title, const std::string& text) {
  Log("warning", title, text, "ok");
}

void AutomatedDialogs::Error(const std::string& title, const std::string& text) {
  Log("error", title, text, "ok");
}

DialogAnswer AutomatedDialogs::Question(const std::string& title, const std::string& text,
                                        bool withCancel) {
  // A used-up queue gives no; yes and ok give Yes; cancel gives Cancel only with a Cancel button,
  // else No, as does any other word.
  const std::string word = NextAnswer().value_or("no");
  DialogAnswer answer = DialogAnswer::No;
  if (word == "yes" || word == "ok") answer = DialogAnswer::Yes;
  if (word == "cancel" && withCancel) answer = DialogAnswer::Cancel;
  Log("question", title, text, AnswerWord(answer));
  return answer;
}

std::optional<std::string> AutomatedDialogs::FileAnswer(const char* kind, const std::string& title,
                                                        const std::string& text) {
  std::optional<std::string> path = NextAnswer();
  // An empty entry, cancel or no all mean the dialog was cancelled; the answer is still consumed.
  if (path && (path->empty() || *path == "cancel" || *path == "no")) path.reset();
  Log(kind, title, text, path ? *path : "cancel");
  return path;
}

std::optional<std::string> AutomatedDialogs::OpenFile(const std::string& title,
                                                      const std::string& folder,
                                                      const std::string&) {
  return FileAnswer("open-file", title, folder);
}

std::optional<std::string> AutomatedDialogs::SaveFile(const std::string& title,
                                                      const std::string& folder,
                                                      const std::string& name, const std::string&) {
  // The suggested name is logged when there is one, else the folder; the filter never reaches the
  // log.
  return FileAnswer("save-file", title, name.empty() ? folder : name);
}

std::optional<std::string> AutomatedDialogs::Password(const std::string& title,
                                                      const std::string& message,
                                                      const std::string&) {
  std::optional<std::string> text = NextAnswer();
  // Unlike a file dialog, no is a valid password here; only an empty entry or cancel cancels.
  if (text && (text->empty() || *text == "cancel")) text.reset();
  Log("password", title, message, text ? "entered" : "cancel");
  return text;
}

void AutomatedDialogs::WindowShown(const std::string& caption, const std::string& details) {
  Log("window", caption, details, "shown");
}

}  // namespace estampo
