// Writes the program's two standard RGB colour profiles into the folder named on the
// command line, made with Little CMS:
//   sRGB.icc                 sRGB (IEC 61966-2.1), description "sRGB IEC61966-2.1"
//   AdobeRGBCompatible.icc   the Adobe RGB (1998) colour space: D65 white, its primaries
//                            and a 563/256 gamma; description "Compatible with Adobe RGB (1998)"
// The descriptions are what the program looks for when it picks a profile for a
// photograph whose EXIF data name its colour space. Exit code 0 on success.

#include <cstdio>
#include <string>

#include <lcms2.h>

namespace {

bool describe(cmsHPROFILE profile, const char* description)
{
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLU* copyright = cmsMLUalloc(nullptr, 1);
    bool ok = text != nullptr && copyright != nullptr && cmsMLUsetASCII(text, "en", "US", description) &&
              cmsMLUsetASCII(copyright, "en", "US", "No copyright, use freely") &&
              cmsWriteTag(profile, cmsSigProfileDescriptionTag, text) &&
              cmsWriteTag(profile, cmsSigCopyrightTag, copyright);
    cmsMLUfree(text);
    cmsMLUfree(copyright);
    return ok;
}

bool save(cmsHPROFILE profile, const char* description, const std::string& path)
{
    if (profile == nullptr)
        return false;
    // Version 2 profiles are understood by every program a photograph may travel to.
    cmsSetProfileVersion(profile, 2.1);
    const bool ok = describe(profile, description) && cmsSaveProfileToFile(profile, path.c_str());
    cmsCloseProfile(profile);
    if (!ok)
        std::fprintf(stderr, "make_color_profiles: cannot write %s\n", path.c_str());
    return ok;
}

cmsHPROFILE adobe_rgb_compatible()
{
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
    if (gamma == nullptr)
        return nullptr;
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    return profile;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_color_profiles <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    const bool ok = save(cmsCreate_sRGBProfile(), "sRGB IEC61966-2.1", folder + "/sRGB.icc") &&
                    save(adobe_rgb_compatible(), "Compatible with Adobe RGB (1998)", folder + "/AdobeRGBCompatible.icc");
    return ok ? 0 : 1;
}
