#include "programs/browserhost/BrowserContextJson.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cmath>
#include <optional>

namespace {

// Seconds since 1970 as a cookies file holds them; 0 (a session cookie) when the browser
// names no expiry. A date past any the file can hold is kept as the farthest it can.
std::int64_t Expiry(const QJsonObject& cookie) {
  if (cookie.value("session").toBool(false)) return 0;
  const QJsonValue value = cookie.value("expirationDate");
  if (!value.isDouble()) return 0;
  const double seconds = std::floor(value.toDouble());
  if (!std::isfinite(seconds) || seconds < 1) return 0;
  constexpr std::int64_t kLatest = 99999999999999999;  // 17 digits: what a file line takes
  if (seconds >= static_cast<double>(kLatest)) return kLatest;
  return static_cast<std::int64_t>(seconds);
}

std::optional<TCookie> CookieFromJson(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject object = value.toObject();
  if (!object.value("name").isString() || !object.value("value").isString() ||
      !object.value("domain").isString())
    return std::nullopt;
  TCookie cookie;
  cookie.Name = object.value("name").toString().toStdString();
  cookie.Value = object.value("value").toString().toStdString();
  cookie.Domain = object.value("domain").toString().toStdString();
  // A host-only cookie goes to its host alone; the others to the domain's hosts as well.
  cookie.IncludeSubdomains = !object.value("hostOnly").toBool(false);
  if (!cookie.IncludeSubdomains && cookie.Domain.starts_with('.')) cookie.Domain.erase(0, 1);
  cookie.Path = object.value("path").toString("/").toStdString();
  cookie.Secure = object.value("secure").toBool(false);
  cookie.Expires = Expiry(object);
  if (cookie.Name.empty() || cookie.Domain.empty()) return std::nullopt;
  return cookie;
}

}  // namespace

TBrowserContext BrowserContextFromJson(const QJsonObject& request) {
  TBrowserContext context;
  const std::string agent = request.value("userAgent").toString().toStdString();
  if (IsSendableUserAgent(agent)) context.UserAgent = agent;
  const QJsonArray cookies = request.value("cookies").toArray();
  for (const QJsonValue& value : cookies) {
    if (context.Cookies.size() >= kMaxHandedCookies) break;
    if (auto cookie = CookieFromJson(value)) context.Cookies.push_back(std::move(*cookie));
  }
  return context;
}
