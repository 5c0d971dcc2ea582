#pragma once
// The interface cron, mail(1), git send-email and the like expect at /usr/sbin/sendmail:
//   qorSendM --sendmail [option]... [recipient]...   (also when started as "sendmail")
// A finished message (RFC 5322, LF or CR LF) on standard input goes out through the configured
// server and the queue, as it is apart from what must be added: Date, Message-ID and From when
// missing (From from -f or the configuration, with -F's full name), and Bcc lines, which never
// travel. Options: -t (recipients from To, Cc and Bcc besides those named), -f ADDR / -r ADDR
// (envelope sender), -F NAME, -i / -oi (a lone "." does not end the input), -bm (the default),
// -bp (list the queue; also when started as "mailq"), -q (flush the queue), -v; other -o… and
// -B… options are accepted and ignored. A recipient without "@" is refused by name. The exit
// status is sendmail's (sysexits) always: 0 delivered, 75 kept for a later try, 64 usage, 65 a
// message without recipients, 67 a recipient refused by name, others as a run's.
namespace qor {

// True when argv asks for the interface (by option or by program name); Status is then the
// exit status.
bool RunSendmailInterface(int argc, const char* const* argv, int& status);

}  // namespace qor
