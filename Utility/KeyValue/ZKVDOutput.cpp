/*
 * Chooses the binary or text writer at construction and sends the header through it at once, so
 * the header precedes any dictionary written later.
 */
#include "Utility/KeyValue/ZKVDOutput.h"

#include "Utility/KeyValue/ZKVDAscii.h"
#include "Utility/KeyValue/ZKVDBinary.h"

ZKVDW::~ZKVDW() = default;

ZKVDOutput::ZKVDOutput(ZWStream& out, bool binary)
{
    if (binary)
        writer = std::make_unique<ZKVDWBinary>(out);
    else
        writer = std::make_unique<ZKVDWAscii>(out);
    writer->write_header();
}

ZKVDOutput::~ZKVDOutput() = default;

void ZKVDOutput::write(const ZKVD& dictionary)
{
    writer->write_dictionary(dictionary);
}
