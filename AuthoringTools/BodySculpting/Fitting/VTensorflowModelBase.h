#pragma once

#include "AuthoringTools/BodySculpting/Fitting/GraphTensor.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace google::protobuf {
class MessageLite;
} // namespace google::protobuf

namespace BodySculpting {

// The outcome of one graph run: ok, or the failure with the network's
// message (which may be empty).
struct GraphRunStatus
{
    bool ok = true;
    std::string message;
};

// The base of every network wrapper: where the graph file lies, and one
// session that runs the graph, opened by allocate_session and closed by
// close_session. Graphs run on OpenCV's dnn module; the graph is read from a
// plain serialised GraphDef (".pb") or from the program's model container
// (".zsd"). Each model object is used by one thread at a time.
class VTensorflowModelBase
{
public:
    VTensorflowModelBase();
    explicit VTensorflowModelBase(const OrvixVisionLib::VString& graph_path);
    VTensorflowModelBase(const VTensorflowModelBase&) = delete;
    VTensorflowModelBase& operator=(const VTensorflowModelBase&) = delete;
    virtual ~VTensorflowModelBase();

    // A path other than the stored one is stored and closes the session; the
    // same path changes nothing.
    void set_graph_path(const OrvixVisionLib::VString& path);
    const OrvixVisionLib::VString& inq_graph_path() const { return graph_path; }

    // Closes any open session, reads the graph and opens a session on it.
    // Throws std::runtime_error when the graph cannot be read ("Failed to
    // load compute graph at ...") or the network cannot be made from it (the
    // message names the cause, for example an operation the program cannot
    // run); the model then has no session and may be allocated again later.
    void allocate_session();
    // Throws std::runtime_error unless a session is open.
    void require_session() const;
    void close_session();
    bool is_allocated() const { return allocated; }

protected:
    // Feeds the named inputs, runs the graph and fetches the named outputs in
    // the order asked (no target nodes). Image-shaped tensors are
    // [1, rows, cols, layers]; an output comes back as bytes when its node
    // produces bytes, else as floats. A failed run leaves `outputs` as it
    // was. Call require_session first.
    GraphRunStatus run_session(const std::vector<std::pair<std::string, GraphTensor>>& inputs,
                               const std::vector<std::string>& output_names, std::vector<GraphTensor>& outputs);

private:
    class Session;

    std::unique_ptr<Session> session;
    bool allocated = false;
    OrvixVisionLib::VString graph_path;
};

// Whether the graph file exists: a path with an extension names its file; a
// path without one stands for path + ".zsd" or, failing that, path + ".pb".
bool graph_file_exists(const OrvixVisionLib::VString& path);

// Reads a graph into the message: ".zsd" (case-sensitive) through the model
// container reader, any other extension as a plain serialised message, and
// a path without extension as path + ".pb" when that file exists, else as
// path + ".zsd". Parsing stops at 1 GiB. Throws std::runtime_error with
// "Failed to load compute graph at\n\"<path>\"" on failure; returns true.
bool read_graph_file(const OrvixVisionLib::VString& path, google::protobuf::MessageLite& message);

} // namespace BodySculpting
