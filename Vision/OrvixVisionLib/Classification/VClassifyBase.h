#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Learning/VPipelineComponentBase.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace OrvixVisionLib {

class VXmlNode;

// The root of every classifier: a learnable component that maps one sample
// (a column of doubles) to a column of class probabilities, element k for
// class k. Data sets hold one sample per column; labels are one value per
// sample holding the class number 0 ... no_labels - 1.
//
// A classifier file is an XML document whose root element "classifier"
// carries the sub-type as "type", the configuration element as its first
// child and, when the classifier writes one, the parameter element as its
// second; side files are named after the XML file. Classifiers are owned by
// shared pointers.
class VClassifyBase : public VPipelineComponentBase
{
public:
    VClassifyBase() = default;
    ~VClassifyBase() override;

    virtual bool is_multi_class() const = 0;
    virtual bool train_classifier(const VArray& data, const VArray& labels, int no_classes) = 0;
    // The class probabilities of one sample (no_labels x 1); an empty array
    // (reported) for a sample the classifier cannot take.
    virtual VArray classify_one(const VArray& sample) = 0;
    // Classifies every column into class_probabilities and returns a copy.
    virtual VArray classify_many(const VArray& data, const VArray& labels) = 0;
    virtual VString inq_stats_string() = 0;
    // A deep copy; nothing is shared with this classifier.
    virtual std::shared_ptr<VClassifyBase> clone() const = 0;

    // class_probabilities: no_labels rows, one column per sample, column i
    // the result of classify_one on column i (zeros where it gave too few
    // values).
    void classify_columns(const VArray& data);

    // Writes the classifier file (side files first); true.
    bool save(const VString& file_name) const;
    // The "classifier" element with the configuration and, when there is
    // one, the parameter element; side files are named after file_name.
    VXmlNode write_classifier_node(const VString& file_name) const;
    VXmlNode write_classifier_node() const;
    // Reads a classifier file of this object's own sub-type into it; false
    // (reported) for a file it cannot take.
    bool Load(const VString& file_name);

    // A new classifier from a legacy "classifier" element (type
    // "vbinclasslogreg", "vbinclasslogboostarctan", "vbinclasslogboostrbfproj"
    // or "vbinclassbayesian", any letter case) with its configuration and
    // parameter children read, in whatever order they come; null for any
    // other element.
    static std::shared_ptr<VClassifyBase> load_classifier(const VXmlNode& node);
    static std::shared_ptr<VClassifyBase> load_classifier(const VString& file_name);

    // The binary names followed by the multi-class names.
    static std::vector<VString> inq_valid_types();
    // The binary factory first, then the multi-class one.
    static std::shared_ptr<VClassifyBase> new_instance(const VString& sub_type);

    uint32_t no_labels = 0;
    VArray class_probabilities;

protected:
    VClassifyBase(const VClassifyBase& other) = default;
    VClassifyBase& operator=(const VClassifyBase& other) = default;
};

namespace detail {

// One entry of a classifier factory: the sub-type name and the creator of
// its class (none while the class is not part of the library).
struct ClassifierEntry {
    const char* name;
    std::shared_ptr<VClassifyBase> (*create)();
};

// The creator of an entry: a new default-constructed T in shared ownership.
template <class T>
std::shared_ptr<VClassifyBase> make_classifier()
{
    return std::make_shared<T>();
}

// The factory procedure shared by the three families: the name must equal an
// entry exactly; its lower-case form then picks the entry. A name outside
// the list, or an entry without a class, reports the message and gives null.
std::shared_ptr<VClassifyBase> create_classifier(const std::vector<ClassifierEntry>& entries,
                                                 const VString& sub_type,
                                                 const char* message);
std::vector<VString> entry_names(const std::vector<ClassifierEntry>& entries);

} // namespace detail

} // namespace OrvixVisionLib
