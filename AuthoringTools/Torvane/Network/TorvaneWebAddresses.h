#pragma once

#include <QString>

// The web addresses of the program's network services come from the one settings group of
// the program's web addresses (TorvaneAppConfig::web_settings_group), one key per service. An empty or absent address means the service is
// off and makes no request.
namespace TorvaneWebAddresses {

// Keys of the group.
inline constexpr const char* analytics = "analytics";
inline constexpr const char* updates = "updates";
inline constexpr const char* videos = "videos";
inline constexpr const char* remote_configuration = "remote_configuration";
inline constexpr const char* session_statistics = "session_statistics";
// Not an address: the 20 printable ASCII characters that the statistics service expects
// to be appended to each upload before hashing. Without it no statistics are sent.
inline constexpr const char* session_statistics_origin = "session_statistics_origin";

// The longest text a key may hold.
inline constexpr int longest_text = 2048;

// The settings group that holds them.
QString group_name();
// The text stored under the key exactly as stored; empty when none is, when it is not a
// single text, longer than longest_text or holds a control character (the service is
// then off).
QString inq_text(const char* key);
// The address configured for the service, trimmed; empty when none is.
QString inq_address(const char* service);
bool is_configured(const char* service);

} // namespace TorvaneWebAddresses
