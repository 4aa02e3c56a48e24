#pragma once

#include <QtGlobal>

class QNetworkReply;
class QNetworkRequest;

// Bounds every request of the program's network services in time and in size, so that no
// server can keep a request pending for ever or make the program buffer an endless answer.
// Limits are enforced while the answer arrives: a reply is aborted the moment it goes over,
// and then finishes with an error like any failed request.
namespace TorvaneReplyLimits {

// Milliseconds a request may go without moving a byte, and that a short exchange may take
// as a whole, before it is abandoned: 30 s unless set (tests set less).
int inq_timeout_ms();
void set_timeout_ms(int milliseconds);

// How the time of a reply is bounded.
enum class Deadline
{
    whole,    // a short exchange: the whole of it within the timeout
    activity, // a long download: no pause in either direction longer than the timeout
};

// Watches the reply from now on: aborts it as soon as more than `longest` bytes of answer
// have arrived (or are announced by its Content-Length), and when its deadline passes.
void limit(QNetworkReply* reply, qint64 longest, Deadline deadline = Deadline::whole);

// True when `limit` aborted the reply (too large or too slow).
bool is_cut_short(const QNetworkReply* reply);

} // namespace TorvaneReplyLimits
