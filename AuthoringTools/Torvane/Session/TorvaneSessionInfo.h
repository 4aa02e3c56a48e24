#pragma once

#include "Utility/PacketStream/ZBOFStreamWriter.h"

class TorvaneMain;

// The usage statistics of one editing session: a log of editing events that is packed,
// with a sample of the session's data, into a "!#QZBS" packet stream and handed to the
// statistics sender when a send is due. The main object makes exactly one and keeps it
// for its whole life; the session empties the log whenever a newly opened document
// starts. Nothing of it is written to disk.
class TorvaneSessionInfo : public ZBOFStreamWriter
{
public:
    explicit TorvaneSessionInfo(TorvaneMain* main_in);
    ~TorvaneSessionInfo() override;

    // "!#QZBS", a line feed and a zero byte.
    ZByteBuffer inq_magic() const override;
    void write_content() override;

    // Empties the event names, the parameter names and the events; the mode is kept.
    void clear();
    // Decides whether a send is due and hands the stream to the sender. Nothing is sent
    // here: there is no sender without a configured statistics address.
    void send_if_due(bool full);

    int inq_event_count() const { return event_count; }
    int inq_mode() const { return mode; }
    void set_mode(int mode_in) { mode = mode_in; }
    TorvaneMain* inq_main() const { return main; }

private:
    TorvaneMain* main = nullptr;
    int event_count = 0;
    int mode = 0;
};
