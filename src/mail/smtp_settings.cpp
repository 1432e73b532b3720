/*
 * Maps a stored UseTLS number to a TLS mode, else plain.
 */
#include "mail/smtp_settings.h"

namespace estampo {

TlsMode TlsModeFromSetting(int useTls) {
  return useTls >= 0 && useTls <= 3 ? static_cast<TlsMode>(useTls) : TlsMode::kNone;
}

}  // namespace estampo
