#pragma once
// How a client reaches the configured server: host, port, login, TLS and its trust, proxy and
// time limit, from the settings. One place for the run, its error report and a queue flush.
#include <string>

#include "common/MailSettings.h"
#include "platform/SslContext.h"
#include "smtp/HtmlSmtpCli.h"

namespace qor {

// The proxy port the settings name, or the kind's usual one (1080 SOCKS, 8080 HTTP).
std::string ProxyPortOf(const MailSettings& s);

void ConfigureConnection(TSslHtmlSmtpCli& client, TSslContext& context, const MailSettings& s,
                         unsigned replyTimeout);

}  // namespace qor
