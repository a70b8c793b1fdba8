#pragma once

#include <QJsonObject>

#include <cstddef>

#include "engine/BrowserContext.h"

// More cookies than this for one address is no browser's: the rest are left out.
inline constexpr std::size_t kMaxHandedCookies = 3000;

// The browser's context of an AddURL request: "userAgent" (navigator.userAgent) and
// "cookies", the objects the add-on's cookies.getAll gave for the address (name, value,
// domain, hostOnly, path, secure, session, expirationDate). Whatever is missing, of another
// type or not sendable is left out; a request without them gives an empty context.
TBrowserContext BrowserContextFromJson(const QJsonObject& request);
