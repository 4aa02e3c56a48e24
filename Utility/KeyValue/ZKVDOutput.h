#pragma once

#include <memory>

class ZKVD;
class ZWStream;

// The writer of one key-value file form over an output stream (the stream is not owned).
class ZKVDW
{
public:
    explicit ZKVDW(ZWStream& out) : out(out) {}
    ZKVDW(const ZKVDW&) = delete;
    ZKVDW& operator=(const ZKVDW&) = delete;
    virtual ~ZKVDW();

    // The eight header bytes of the form.
    virtual void write_header() = 0;
    // One dictionary, its entries in key order.
    virtual void write_dictionary(const ZKVD& dictionary) = 0;

protected:
    ZWStream& out;
};

// Writes a key-value file: makes the writer of the chosen form and writes its header at
// once; write then writes the dictionary. Keys are written as they are: a key the form
// cannot carry (see the writers) does not read back.
class ZKVDOutput
{
public:
    ZKVDOutput(ZWStream& out, bool binary);
    ~ZKVDOutput();

    void write(const ZKVD& dictionary);

private:
    std::unique_ptr<ZKVDW> writer;
};
