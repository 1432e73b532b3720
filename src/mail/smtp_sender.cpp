/*
 * Sends a composed mail, or tests a server, through one libcurl easy handle per call. SendMail and
 * CheckSmtpConnection share the same preparation: ServerProblem rejects an unusable host or port,
 * SetWatch installs the trace callback and time limits, and SetSecurity sets the TLS mode and
 * login. During curl_easy_perform, OnTrace records the commands sent and the last reply in a
 * Trace, which OnProgress reads to abort once QUIT is out. On failure Explain turns the curl code
 * and the Trace into a French reason.
 */
#include "mail/smtp_sender.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "mail/mail_error.h"
#include "mail/mime_composer.h"

namespace estampo {
namespace {

// What the protocol exchange showed, read from curl's trace: whether the envelope was started
// (which separates reaching the server from sending) and the last command and reply.
struct Trace {
  // Set once a MAIL command goes out and never cleared; it splits failures into kConnection and
  // kSending.
  bool sending = false;
  bool quitting = false;  // the exchange after QUIT says nothing about the failure
  // Only recognised command names are stored; an AUTH line is kept as "AUTH" alone, and other
  // lines leave the previous value.
  std::string lastCommand;
  // Cleared on each outgoing line, so it only holds a reply that came after the latest command.
  std::string lastReply;
  std::string greeting;  // the server's first reply line
};

struct Upload {
  std::string_view bytes;
  // bytes views SendMail's composed string, which must outlive the transfer; offset is how much
  // curl has already taken.
  std::size_t offset = 0;
};

// Only text is upper-cased, so prefix must be given in capitals: "mail FROM:<a>" matches "MAIL".
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

std::string_view TrimLineEnd(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  return text;
}

int OnTrace(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
  auto* trace = static_cast<Trace*>(user);
  const std::string_view text = TrimLineEnd(std::string_view(data, size));
  // After QUIT every later line is ignored, so lastCommand and lastReply keep the state that led
  // to a failure.
  if (trace->quitting) return 0;
  if (type == CURLINFO_HEADER_OUT) {
    if (StartsWithNoCase(text, "QUIT")) {
      trace->quitting = true;
      return 0;
    }
    // Lines of a login exchange carry credentials and are never kept: only known commands are.
    static constexpr std::string_view kCommands[] = {"EHLO", "HELO", "STARTTLS", "MAIL",
                                                     "RCPT", "DATA", "RSET",     "NOOP"};
    if (StartsWithNoCase(text, "AUTH")) {
      trace->lastCommand = "AUTH";
    } else if (std::any_of(std::begin(kCommands), std::end(kCommands),
                           [&](std::string_view c) { return StartsWithNoCase(text, c); })) {
      trace->lastCommand = std::string(text);
    }
    if (StartsWithNoCase(text, "MAIL")) trace->sending = true;
    trace->lastReply.clear();
  } else if (type == CURLINFO_HEADER_IN) {
    // When the data holds several lines, only the last one is kept.
    const std::size_t lastLine = text.rfind('\n');
    trace->lastReply =
        std::string(lastLine == std::string_view::npos ? text : text.substr(lastLine + 1));
    // Set from the first reply whose first line is not empty, normally the server's greeting, and
    // then left alone.
    if (trace->greeting.empty()) trace->greeting = std::string(text.substr(0, text.find('\n')));
  }
  return 0;
}

std::size_t OnRead(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* upload = static_cast<Upload*>(user);
  // Copies at most what curl's buffer holds; once offset reaches the end n is 0, which tells curl
  // the upload is complete.
  const std::size_t n = std::min(size * count, upload->bytes.size() - upload->offset);
  std::memcpy(buffer, upload->bytes.data() + upload->offset, n);
  upload->offset += n;
  return n;
}

void InitialiseCurlOnce() {
  static std::once_flag once;
  // std::call_once runs curl_global_init once per process, even when two threads get here
  // together.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A host name or an IPv4 or IPv6 address: nothing that would change the meaning of the URL.
bool IsHostName(std::string_view host) {
  // Anything else, such as '/', '@', '?' or a space, would add a path, a user part or a query to
  // the URL. An empty host passes here, so ServerProblem tests for emptiness first.
  return std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' ||
           c == ':' || c == '[' || c == ']';
  });
}

std::string ServerUrl(const SmtpSettings& settings, std::string_view host) {
  std::string url = settings.tls == TlsMode::kImplicit ? "smtps://" : "smtp://";
  const bool ipv6 = host.find(':') != std::string_view::npos && host.front() != '[';
  url += ipv6 ? "[" + std::string(host) + "]" : std::string(host);
  if (settings.port != 0) url += ":" + std::to_string(settings.port);
  return url;
}

bool IsErrorReply(const std::string& reply) {
  // An SMTP reply of 4xx is a temporary refusal and 5xx a permanent one; anything else, an empty
  // reply included, is not a refusal.
  return !reply.empty() && (reply[0] == '4' || reply[0] == '5');
}

// The address of a "RCPT TO:<a@b>" command.
std::string CommandAddress(const std::string& command) {
  const std::size_t open = command.find('<');
  const std::size_t close = command.find('>', open);
  if (open == std::string::npos || close == std::string::npos) return {};
  return command.substr(open + 1, close - open - 1);
}

std::string Explain(CURLcode code, const Trace& trace, const char* errorBuffer,
                    std::string_view host) {
  // A refusal counts only when the last line received after the latest command starts with 4 or 5.
  const bool refused = IsErrorReply(trace.lastReply);
  std::string reason;
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      reason = "le serveur n'a pas répondu dans le délai imparti";
      break;
    case CURLE_URL_MALFORMAT:
      reason = "le nom du serveur « " + std::string(host) + " » est invalide";
      break;
    case CURLE_COULDNT_RESOLVE_HOST:
      reason = "le serveur « " + std::string(host) + " » est introuvable";
      break;
    case CURLE_COULDNT_CONNECT:
      reason = "le serveur « " + std::string(host) + " » ne peut pas être joint";
      break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      reason = "le certificat du serveur n'a pas pu être vérifié";
      break;
    case CURLE_SSL_CONNECT_ERROR:
      reason = "la négociation TLS avec le serveur a échoué";
      break;
    case CURLE_USE_SSL_FAILED:
      reason = "le serveur ne propose pas STARTTLS, que le mode TLS choisi exige";
      break;
    case CURLE_LOGIN_DENIED:
      reason = "identification refusée par le serveur";
      break;
    case CURLE_AUTH_ERROR:
      reason = "le serveur ne propose aucune méthode d'identification utilisable";
      break;
    default:
      // For codes without a specific reason the trace decides: no refusal means a broken exchange,
      // a refusal before MAIL a refused connection, and after that the last command names the
      // refused sender or recipient; a refusal of any other command refuses the message.
      if (!refused) {
        reason = "la communication avec le serveur a échoué";
      } else if (!trace.sending) {
        reason = "le serveur a refusé la connexion";
      } else if (StartsWithNoCase(trace.lastCommand, "MAIL")) {
        reason = "le serveur a refusé l'expéditeur " + CommandAddress(trace.lastCommand);
      } else if (StartsWithNoCase(trace.lastCommand, "RCPT")) {
        reason = "le serveur a refusé le destinataire " + CommandAddress(trace.lastCommand);
      } else {
        reason = "le serveur a refusé le message";
      }
  }
  std::string cause = refused ? trace.lastReply : std::string(errorBuffer);
  if (cause.empty()) cause = curl_easy_strerror(code);
  return reason + " (" + cause + ")";
}

// Once QUIT is sent nothing is left to learn: stop at once rather than wait for a server that
// may be the one that stopped answering.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A non-zero return makes curl abort the transfer.
  return static_cast<const Trace*>(user)->quitting ? 1 : 0;
}

// The protocol trace, and the time limits of every wait.
void SetWatch(CURL* c, Trace& trace, const SmtpSettings& settings) {
  // curl then neither installs signal handlers nor raises signals, which matters when sends run on
  // several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Close within the transfer, where QUIT is traced and cut short, rather than later in the
  // handle's clean-up, which would wait for the server with no limit but the reply time-out.
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  // VERBOSE must be on for the debug function to receive the protocol lines that OnTrace reads.
  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, OnTrace);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, &trace);
  // Progress callbacks run only with NOPROGRESS off, and they are how OnProgress can stop the
  // transfer after QUIT.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &trace);
  const long response = settings.responseTimeoutSeconds;
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.connectTimeoutSeconds));
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, response);
  // Less than 1 byte per second for the length of the response time-out counts as stalled, which
  // also bounds the upload, where no reply is awaited.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, response);
}

// TLS as the mode asks, certificate checks, login.
void SetSecurity(CURL* c, const SmtpSettings& settings) {
  long useSsl = CURLUSESSL_NONE;
  if (settings.tls == TlsMode::kImplicit || settings.tls == TlsMode::kStartTlsRequired) {
    useSsl = CURLUSESSL_ALL;
  } else if (settings.tls == TlsMode::kStartTlsWhenOffered) {
    useSsl = CURLUSESSL_TRY;
  }
  curl_easy_setopt(c, CURLOPT_USE_SSL, useSsl);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, settings.verifyCertificate ? 1L : 0L);
  // 2 makes curl check that the certificate names the host; 0 turns both checks off together.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, settings.verifyCertificate ? 2L : 0L);
  if (!settings.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, settings.caFile.c_str());
  if (!settings.login.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, settings.login.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, settings.password.c_str());
  }
}

SmtpResult Failure(SmtpStage stage, std::string detail) {
  return SmtpResult{stage, std::move(detail)};
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

std::string_view TrimmedHost(const SmtpSettings& settings) {
  std::string_view host = settings.host;
  while (!host.empty() && std::isspace(static_cast<unsigned char>(host.front())))
    host.remove_prefix(1);
  while (!host.empty() && std::isspace(static_cast<unsigned char>(host.back())))
    host.remove_suffix(1);
  return host;
}

// Why the server cannot even be asked, or nothing.
std::optional<SmtpResult> ServerProblem(const SmtpSettings& settings, std::string_view host) {
  if (host.empty()) return Failure(SmtpStage::kConnection, "aucun serveur SMTP n'est configuré");
  if (!IsHostName(host)) {
    return Failure(SmtpStage::kConnection,
                   "le nom du serveur « " + std::string(host) + " » est invalide");
  }
  if (settings.port < 0 || settings.port > 65535) {
    return Failure(SmtpStage::kConnection,
                   "le port " + std::to_string(settings.port) + " est invalide");
  }
  return std::nullopt;
}

std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

}  // namespace

// kNone gives the fixed success text even when detail holds the test's server replies.
std::string SmtpResult::UserMessage() const {
  switch (failedAt) {
    case SmtpStage::kNone:
      return "Le message a été envoyé.";
    case SmtpStage::kConnection:
      return detail.empty() ? "Echec de la connexion" : "Echec de la connexion : " + detail;
    case SmtpStage::kSending:
      return detail.empty() ? "Erreur lors de l'envoi." : "Erreur lors de l'envoi : " + detail;
  }
  return {};
}

SmtpResult SendMail(const SmtpSettings& settings, const MailMessage& message) {
  const std::string_view host = TrimmedHost(settings);
  // Every check before curl_easy_init needs no network: host and port first, then the sender, the
  // recipients, and composing, which reads the attachments.
  if (auto problem = ServerProblem(settings, host)) return *problem;
  if (!IsValidAddress(message.from.address)) {
    return Failure(SmtpStage::kSending,
                   message.from.address.empty()
                       ? "aucune adresse d'expéditeur n'est configurée"
                       : "l'adresse de l'expéditeur « " + message.from.address + " » est invalide");
  }
  const std::vector<std::string> recipients = EnvelopeRecipients(message);
  if (recipients.empty()) return Failure(SmtpStage::kSending, "aucun destinataire");
  std::string composed;
  try {
    composed = ComposeMessage(message);
  } catch (const EMailError& error) {
    return Failure(SmtpStage::kSending, error.what());
  }

  InitialiseCurlOnce();
  Trace trace;
  Upload upload{composed};
  char errorBuffer[CURL_ERROR_SIZE] = {};
  const std::string url = ServerUrl(settings, host);
  const std::string mailFrom = "<" + message.from.address + ">";
  curl_slist* list = nullptr;
  // curl_slist_append copies each string, so the temporary "<" + r + ">" may be destroyed at the
  // end of the statement.
  for (const std::string& r : recipients) list = curl_slist_append(list, ("<" + r + ">").c_str());
  const std::unique_ptr<curl_slist, ListDeleter> rcpt(list);
  // Declared last, the handle is cleaned up first: closing its connection still runs the
  // callbacks, which use the values above.
  const std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return Failure(SmtpStage::kConnection, "la bibliothèque curl n'a pas pu démarrer");

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Limits the handle to SMTP and SMTPS whatever the URL holds.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // curl writes its detailed error text into errorBuffer, which is zeroed first so that an empty
  // text can be told apart.
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
  SetWatch(c, trace, settings);
  SetSecurity(c, settings);
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, mailFrom.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, OnRead);
  curl_easy_setopt(c, CURLOPT_READDATA, &upload);
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(composed.size()));

  const CURLcode code = curl_easy_perform(c);
  if (code == CURLE_OK) return {};
  // A failure after MAIL was sent counts as sending; earlier ones, TLS and login included, count
  // as connection.
  return Failure(trace.sending ? SmtpStage::kSending : SmtpStage::kConnection,
                 Explain(code, trace, errorBuffer, host));
}

SmtpResult CheckSmtpConnection(const SmtpSettings& settings) {
  const std::string_view host = TrimmedHost(settings);
  if (auto problem = ServerProblem(settings, host)) return *problem;

  InitialiseCurlOnce();
  Trace trace;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  const std::string url = ServerUrl(settings, host);
  const std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return Failure(SmtpStage::kConnection, "la bibliothèque curl n'a pas pu démarrer");

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
  SetWatch(c, trace, settings);
  SetSecurity(c, settings);
  // Without recipients or upload the session runs one command of ours, whose reply curl hands
  // to the write function.
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "NOOP");
  // Without it the NOOP reply would go to curl's default output; Discard accepts and drops it.
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Discard);

  const CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) {
    return Failure(SmtpStage::kConnection, Explain(code, trace, errorBuffer, host));
  }
  // On success the detail carries the greeting and the NOOP reply, one per line.
  return SmtpResult{SmtpStage::kNone, trace.greeting + "\n" + trace.lastReply};
}

}  // namespace estampo
