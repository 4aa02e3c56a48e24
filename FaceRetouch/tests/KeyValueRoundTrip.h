#pragma once

// Writes an object as the root of an object file (binary or text form) and reads it back
// through the class registry, as a project or model file is read.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZString.h"
#include "Utility/KeyValue/ZObject.h"
#include "Utility/KeyValue/ZObjectReader.h"
#include "Utility/KeyValue/ZObjectWriter.h"
#include "Utility/Streams/ZWMemory.h"

namespace KeyValueRoundTrip {

inline std::string text(const ZString& s)
{
    return s.inq_text() ? std::string(s.inq_text()) : std::string();
}

inline ZByteBuffer write_object_file(const ZObject& object, bool binary)
{
    ZByteBuffer file;
    {
        ZWMemory out(&file);
        ZObjectWriter writer(out, binary);
        writer.write_root_ref(&object);
    }
    return file;
}

// The object the file's root refers to, made by the registered creator; null (with a
// failure) when it is not a T.
template <class T>
std::unique_ptr<T> read_back(const ZObject& object, bool binary)
{
    const ZByteBuffer file = write_object_file(object, binary);
    ZObjectReader reader(file);
    ZObject* root = reader.root_object();
    T* typed = dynamic_cast<T*>(root);
    EXPECT_NE(typed, nullptr) << "root is not a " << object.class_name();
    if (typed == nullptr)
        return nullptr;
    reader.take(root).release();
    return std::unique_ptr<T>(typed);
}

} // namespace KeyValueRoundTrip
