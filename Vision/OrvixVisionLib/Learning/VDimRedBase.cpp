/*
 * Supplies the default behaviour the reducers share and the factory that creates them by name.
 * save and load open a VFile and hand it to the virtual Write and Read, so a subclass that
 * overrides those two also changes what save and load store. The target dimension travels from the
 * hyper-parameter list into no_out_dim.
 */
#include "Vision/OrvixVisionLib/Learning/VDimRedBase.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Learning/VDimRedKMeans.h"
#include "Vision/OrvixVisionLib/Learning/VDimRedLDA.h"
#include "Vision/OrvixVisionLib/Learning/VDimRedPCA.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <QString>

namespace OrvixVisionLib {

VDimRedBase::~VDimRedBase() = default;

bool VDimRedBase::update_fom_opt_parameters()
{
    if (opt_parameters.empty())
        return true;
    // The parameter is fetched through an unsigned variable and then cast, because no_out_dim is
    // signed. An empty list leaves no_out_dim as it was.
    unsigned int value = 0;
    opt_parameters[0].GetValue(value);
    no_out_dim = static_cast<int32_t>(value);
    return true;
}

bool VDimRedBase::init_opt_parameters()
{
    // Resized only when empty, so entries already in the list survive a second call.
    if (opt_parameters.empty())
        opt_parameters.resize(1);
    opt_parameters[0].SetRange("no_out_dim", 1, 200, 10, 10);
    return true;
}

VXmlNode VDimRedBase::write_params_to_xml(const VString&) const
{
    VXmlDoc doc;
    return VXmlNode(doc, "VDimRedBaseParams");
}

double VDimRedBase::train(const VArray& data, const VArray&)
{
    // Resolves to the subclass's one-argument train. A supervised reducer has to override the
    // two-argument form, or its labels are dropped here.
    return train(data);
}

VArray VDimRedBase::Reconstruct(const VArray&)
{
    report_diagnostic("%s", "Dimensionality Reduction::Reconstruct - Not implemented for this dimensionality reduction method");
    return VArray();
}

bool VDimRedBase::save(const VString& file_name)
{
    VFile file(file_name, 1);
    Write(file);
    file.close();
    return true;
}

bool VDimRedBase::load(const VString& file_name)
{
    VFile file(file_name, 0);
    const bool read = Read(file);
    file.close();
    return read;
}

bool VDimRedBase::Write(VFile& file) const
{
    file.write(static_cast<int>(no_in_dim));
    file.write(static_cast<int>(no_out_dim));
    return true;
}

bool VDimRedBase::Read(VFile& file)
{
    int in = 0, out = 0;
    if (file.read(in) && file.read(out)) {
        no_in_dim = in;
        no_out_dim = out;
    }
    return true;
}

std::vector<VString> VDimRedBase::inq_valid_sub_types()
{
    return {"VDimRedKMeans", "VDimRedLDA", "VDimRedPCA"};
}

std::shared_ptr<VDimRedBase> VDimRedBase::new_instance(const VString& sub_type)
{
    if (!sub_type.is_in(inq_valid_sub_types())) {
        report_diagnostic("VDimRedBase:: new instance -- proposed type is not valid\n");
        return nullptr;
    }
    const QString lower = sub_type.to_qstring().toLower();
    if (lower == QLatin1String("vdimredkmeans"))
        return std::make_shared<VDimRedKMeans>();
    if (lower == QLatin1String("vdimredpca"))
        return std::make_shared<VDimRedPCA>();
    if (lower == QLatin1String("vdimredlda"))
        return std::make_shared<VDimRedLDA>(20);
    // Reached when a name is in inq_valid_sub_types but has no branch above; a new sub-type needs
    // both.
    return nullptr;
}

} // namespace OrvixVisionLib
