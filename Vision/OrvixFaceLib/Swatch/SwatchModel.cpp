/*
 * Loads a palette model and uses it to recolour images. A model holds entries whose reference
 * palette, mean, basis, projection and column weights share one index, and a list of sliders that
 * move basis parameters. Loading parses into a separate object and moves it in only after the
 * checks pass. Recolouring samples the image's palette, orders it like the entry's reference,
 * projects it to parameters, lets the sliders move them and rebuilds a palette. The image follows
 * through a colour cube fitted from the old palette to the new one, and optionally through gain
 * curves.
 */
#include "Vision/OrvixFaceLib/Swatch/SwatchModel.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "Utility/Colour/ZColourTransform.h"
#include "Utility/Colour/ZICC.h"
#include "Utility/Maths/ZRounding.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixFaceLib/Swatch/ColourCube.h"
#include "Vision/OrvixFaceLib/Swatch/ImageSeparator.h"
#include "Vision/OrvixFaceLib/Swatch/PaletteSampling.h"
#include "Vision/OrvixFaceLib/Swatch/SwatchModelSlider.h"

namespace {

// Model files are small; anything larger is not one.
constexpr std::streamoff max_file_size = 256 * 1024 * 1024;

int16_t saturate_short(double v)
{
    return int16_t(std::clamp(round_half_down(v), -32768, 32767));
}

} // namespace

SwatchModel::SwatchModel() = default;

SwatchModel::~SwatchModel() = default;

void SwatchModel::release()
{
    means.clear();
    palettes.clear();
    bases.clear();
    projections.clear();
    column_weights.clear();
    sliders.clear();
    luminance_match = true;
}

bool SwatchModel::refuse(const std::string& why)
{
    load_error = why;
    qWarning("SwatchModel::load -- %s", why.c_str());
    return false;
}

bool SwatchModel::load(const std::string& path, const ZICC* profile)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return refuse("the file " + path + " cannot be opened");
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    // tellg gives -1 on failure, and the upper limit is checked before a buffer of that size is
    // allocated. An empty file passes and is left to load_bytes to judge.
    if (size < 0 || size > max_file_size)
        return refuse("the file " + path + " is not a swatch model file");
    file.seekg(0);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (size > 0 && !file.read(reinterpret_cast<char*>(bytes.data()), size))
        return refuse("the file " + path + " cannot be read");
    return load_bytes(bytes.data(), bytes.size(), profile);
}

// Reads in file order the entries, the luminance flag, the sliders and then an extension if bytes
// remain. A refusal returns before release(), so a model loaded earlier stays in use and only
// load_error changes.
bool SwatchModel::load_bytes(const uint8_t* data, size_t size, const ZICC* profile)
{
    SwatchBytesReader in(data, size);
    // A new model is read aside and takes this one's place only when all of it is sound.
    SwatchModel fresh;
    int32_t count = 0;
    if (!in.read_int32(count))
        return refuse("the file ends before the model count");
    // Each model takes at least its three counts and shapes: 16 bytes.
    if (count < 0 || size_t(count) > in.inq_left() / 16)
        return refuse("the model count " + std::to_string(count) + " does not fit the file");
    for (int i = 0; i < count; ++i) {
        ZVector reference, mean;
        ZMatrix basis;
        if (!in.read_vector(reference, 0, 9999999) || !in.read_vector(mean, 7, 9999999) ||
            !in.read_matrix(basis, 9))
            return refuse("model " + std::to_string(i) + " is cut short or has a refused size");
        // project and reconstruct use one index r for mean and basis row, so their counts must
        // agree. The reference may differ in length from the mean, as the palette matching pairs
        // only the shorter length.
        if (reference.inq_count() % 3 != 0 || mean.inq_count() % 3 != 0 || mean.inq_count() == 0 ||
            basis.inq_rows() != mean.inq_count() || (i > 0 && basis.inq_columns() != fresh.bases[0].inq_columns()))
            return refuse("model " + std::to_string(i) + " has palettes and a basis of mismatched sizes");
        fresh.palettes.emplace_back(reference, 0);
        fresh.means.push_back(std::move(mean));
        fresh.bases.push_back(std::move(basis));
    }
    if (profile) {
        ZColourTransform transform;
        if (!transform.set_profiles(ZICC(), *profile))
            return refuse("the colour profile cannot be opened");
        // The values are passed as fractions of 255 and scaled back afterwards. Only the means are
        // converted; reference palettes and bases stay as read.
        for (ZVector& mean : fresh.means) {
            const int n = mean.inq_count() / 3;
            std::vector<double> colours(static_cast<size_t>(3 * n));
            for (int k = 0; k < 3 * n; ++k)
                colours[size_t(k)] = mean[k] / 255.0;
            if (!transform.transform_bgr_double(colours.data(), n))
                return refuse("the mean palettes cannot be converted to the colour profile");
            for (int k = 0; k < 3 * n; ++k)
                mean[k] = colours[size_t(k)] * 255.0;
        }
    }
    // Each projection row is a basis column divided by its squared length, so its product with a
    // palette's offset from the mean gives the parameter, provided the columns are orthogonal. A
    // column (3, 4) gives (0.12, 0.16), and the offset (6, 8) then gives 0.72 + 1.28 = 2.
    for (const ZMatrix& basis : fresh.bases) {
        const int rows = basis.inq_rows(), columns = basis.inq_columns();
        ZMatrix projection(columns, rows);
        ZVector weights(columns);
        double first = 0;
        for (int r = 0; r < rows && columns > 0; ++r)
            first += basis(r, 0) * basis(r, 0);
        for (int k = 0; k < columns; ++k) {
            double length = 0, weight = 0;
            for (int r = 0; r < rows; ++r)
                length += basis(r, k) * basis(r, k);
            for (int r = 0; r + 2 < rows; r += 3) {
                // Blue, green and red count 1 : 6 : 3, the proportions of the luminance in
                // apply_sliders. A single triple (1, 1, 1) weighs sqrt(1 + 36 + 9), about 6.78.
                const double b = basis(r, k), g = 6 * basis(r + 1, k), red = 3 * basis(r + 2, k);
                weight += b * b + g * g + red * red;
            }
            weights[k] = std::sqrt(weight);
            // A column that is zero, or tiny beside the first one, is skipped: dividing by its
            // squared length would fail or blow noise up into huge parameters.
            if (length > 1e-10 * first && length > 0)
                for (int r = 0; r < rows; ++r)
                    projection(k, r) = basis(r, k) / length;
        }
        fresh.projections.push_back(std::move(projection));
        fresh.column_weights.push_back(std::move(weights));
    }
    int8_t luminance = 1;
    int32_t slider_count = 0;
    if (!in.read_int8(luminance) || !in.read_int32(slider_count))
        return refuse("the file ends before the sliders");
    fresh.luminance_match = luminance != 0;
    // Each slider takes at least its kind, a name's end and an 8-byte record.
    if (slider_count < 0 || size_t(slider_count) > in.inq_left() / 14)
        return refuse("the slider count " + std::to_string(slider_count) + " does not fit the file");
    if (slider_count > 0 && count == 0)
        return refuse("sliders without a model");
    for (int s = 0; s < slider_count; ++s) {
        int32_t kind = 0;
        QString name;
        if (!in.read_int32(kind) || !in.read_name(name))
            return refuse("slider " + std::to_string(s) + " is cut short");
        std::unique_ptr<SwatchModelSlider> slider;
        if (kind == 1)
            slider = std::make_unique<SwatchModelSliderTarget>(name, &fresh);
        else if (kind == 2)
            slider = std::make_unique<SwatchModelSliderAverage>(name, &fresh);
        else
            return refuse("slider " + std::to_string(s) + " has the unknown kind " + std::to_string(kind));
        if (!slider->read(in))
            return refuse("slider " + std::to_string(s) + " has a short or inconsistent record");
        fresh.sliders.push_back(std::move(slider));
    }

    // Accepted: take the model over (the sliders keep pointing at this model).
    release();
    means = std::move(fresh.means);
    palettes = std::move(fresh.palettes);
    bases = std::move(fresh.bases);
    projections = std::move(fresh.projections);
    column_weights = std::move(fresh.column_weights);
    luminance_match = fresh.luminance_match;
    sliders = std::move(fresh.sliders);
    // fresh is a local that dies on return, so a slider left pointing at it would dangle.
    for (auto& slider : sliders)
        slider->set_model(this);
    load_error.clear();
    // The model is already taken over here, so the outcome of the extension does not change the
    // return value.
    if (in.inq_left() > 0)
        read_extension(in);
    return true;
}

int SwatchModel::inq_parameter_count(int i) const
{
    return i >= 0 && i < int(bases.size()) ? bases[size_t(i)].inq_columns() : -1;
}

ZVector SwatchModel::inq_column_weights(int i) const
{
    return i >= 0 && i < int(column_weights.size()) ? column_weights[size_t(i)] : ZVector();
}

QString SwatchModel::inq_slider_name(int i) const
{
    return i >= 0 && i < int(sliders.size()) ? sliders[size_t(i)]->inq_name() : QString();
}

QStringList SwatchModel::inq_slider_names() const
{
    QStringList names;
    for (const auto& slider : sliders)
        names << slider->inq_name();
    return names;
}

void SwatchModel::set_separator(std::unique_ptr<ImageSeparator> s, int32_t value)
{
    separator = std::move(s);
    separator_value = value;
}

void SwatchModel::extract_palette(const ZGeneralPixelMap& image, const ZGeneralPixelMap* mask, ZShortVector& out,
                                  double threshold, int count) const
{
    // Without a count the size follows the first entry's mean, or is 128 with no model loaded. The
    // limit of 2048 also bounds the n x n cost table of palette_assignment_cost to about four
    // million values.
    const int n = count > 0 ? std::min(count, 2048)
                            : means.empty() ? 128 : std::clamp(means[0].inq_count() / 3, 1, 2048);
    std::vector<int32_t> samples(static_cast<std::size_t>(3 * n), 0);
    const bool sixteen = image.type == ZGeneralPixelMap::BGRA16;
    if (sixteen)
        sample_palette_16(image, mask, samples.data(), n, threshold);
    else
        sample_palette_8(image, mask, samples.data(), n, threshold);
    out.resize(3 * n);
    // Palettes are in 8-bit units at either depth: 65535 / 257 is 255 and 32896 / 257 is 128.
    for (int i = 0; i < 3 * n; ++i)
        out[i] = static_cast<int16_t>(sixteen ? samples[static_cast<std::size_t>(i)] / 257
                                              : samples[static_cast<std::size_t>(i)]);
}

// Pairs the colours by repeated swaps. permutation[i] is the palette colour for reference place i;
// it starts in order, and two places exchange colours when that lowers the total. The result is a
// local minimum that depends on the starting order, not necessarily the best pairing. Palette
// colours beyond n keep their places.
int64_t SwatchModel::palette_assignment_cost(const ZShortVector& reference, const ZShortVector& palette,
                                             std::vector<int>& permutation, int reference_stride, int palette_stride)
{
    reference_stride = std::max(3, reference_stride);
    palette_stride = std::max(3, palette_stride);
    const int n = std::min(palette.inq_count() / palette_stride, reference.inq_count() / reference_stride);
    permutation.resize(size_t(std::max(0, palette.inq_count() / palette_stride)));
    for (size_t i = 0; i < permutation.size(); ++i)
        permutation[i] = int(i);
    if (n <= 0)
        return 0;
    // Pair costs in 64 bits: palettes from files may hold any 16-bit values.
    std::vector<int64_t> cost(size_t(n) * size_t(n));
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k) {
            const int64_t rb = reference[j * reference_stride], rg = reference[j * reference_stride + 1],
                          rr = reference[j * reference_stride + 2];
            const int64_t pb = palette[k * palette_stride], pg = palette[k * palette_stride + 1],
                          pr = palette[k * palette_stride + 2];
            const int64_t mean_red = (rr + pr) / 2, db = rb - pb, dg = rg - pg, dr = rr - pr;
            cost[size_t(j) * n + k] = 4 * dg * dg + (((767 - mean_red) * db * db) >> 8) + (((mean_red + 512) * dr * dr) >> 8);
        }
    const auto c = [&](int j, int k) { return cost[size_t(j) * n + size_t(k)]; };
    int64_t total = 0;
    for (int i = 0; i < n; ++i)
        total += c(i, i);
    // Ends because each swap lowers the total and the possible orders are finite; a pass without a
    // swap leaves the total as it was.
    for (;;) {
        const int64_t before = total;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const int pi = permutation[size_t(i)], pj = permutation[size_t(j)];
                const int64_t now = c(i, pi) + c(j, pj);
                const int64_t swapped = c(i, pj) + c(j, pi);
                // Strictly less, so ties and i == j leave the order alone. Costs of 50 + 40 now
                // against 5 + 10 swapped lower the total by 75.
                if (swapped < now) {
                    std::swap(permutation[size_t(i)], permutation[size_t(j)]);
                    total += swapped - now;
                }
            }
        if (total == before)
            break;
    }
    return total;
}

int64_t SwatchModel::reorder_palette_to_match(ZShortVector& palette, const ZShortVector& reference,
                                              int palette_stride, int reference_stride)
{
    palette_stride = std::max(3, palette_stride);
    std::vector<int> permutation;
    const int64_t total = palette_assignment_cost(reference, palette, permutation, reference_stride, palette_stride);
    // Copied first, because writing in place would overwrite colours still to be read.
    const ZShortVector old(palette);
    for (size_t i = 0; i < permutation.size(); ++i)
        for (int v = 0; v < palette_stride; ++v)
            palette[int(i) * palette_stride + v] = old[permutation[i] * palette_stride + v];
    return total;
}

// With use_given the palette is only reordered for the given entry, or passed through unchanged if
// the index is out of range. Otherwise each entry is tried, the cheapest wins and a tie keeps the
// earlier one. out holds the winning order, while palette is left in the order of the last entry
// tried. Without entries index becomes -1 and out is empty.
void SwatchModel::match_model(bool use_given, ZShortVector& palette, int& index, ZShortVector& out) const
{
    if (use_given) {
        if (index >= 0 && index < int(palettes.size()))
            reorder_palette_to_match(palette, palettes[size_t(index)], 3, 3);
        out = palette;
        return;
    }
    out.resize(0);
    int best = -1;
    int64_t best_cost = 0;
    for (int i = 0; i < int(palettes.size()); ++i) {
        const int64_t cost = reorder_palette_to_match(palette, palettes[size_t(i)], 3, 3);
        if (best < 0 || cost < best_cost) {
            best = i;
            best_cost = cost;
            out = palette;
        }
    }
    index = best;
}

ZVector SwatchModel::project(const ZShortVector& palette, int index) const
{
    if (index < 0 || index >= int(means.size()))
        return ZVector();
    const ZMatrix& p = projections[size_t(index)];
    const ZVector& mean = means[size_t(index)];
    ZVector out(p.inq_rows());
    if (palette.inq_count() != mean.inq_count())
        return out;
    for (int k = 0; k < p.inq_rows(); ++k) {
        double sum = 0;
        for (int r = 0; r < p.inq_columns(); ++r)
            sum += p(k, r) * (palette[r] - mean[r]);
        out[k] = sum;
    }
    return out;
}

// The reverse of project: mean plus basis times parameters. Missing parameters count as 0 and
// surplus ones are ignored. A mean of 120 with a basis value of 0.5 and a parameter of 10 gives
// 125.
ZShortVector SwatchModel::reconstruct(const ZVector& parameters, int index) const
{
    if (index < 0 || index >= int(means.size()))
        return ZShortVector();
    const ZMatrix& basis = bases[size_t(index)];
    const ZVector& mean = means[size_t(index)];
    ZShortVector out(mean.inq_count());
    for (int r = 0; r < mean.inq_count(); ++r) {
        double v = mean[r];
        for (int k = 0; k < basis.inq_columns() && k < parameters.inq_count(); ++k)
            v += basis(r, k) * parameters[k];
        out[r] = saturate_short(v);
    }
    return out;
}

namespace {

// Ratio bins: each bin's mean, smoothed over the counted bins with a Gaussian of the bin
// distance, then drawn toward 1 by lambda.
void smooth_ratios(double ratio[32], const int count[32], double lambda)
{
    double mean[32];
    // ratio arrives as a sum per bin. It is divided first because the weights below multiply by
    // the count again; an empty bin divides by 1 and then weighs nothing.
    for (int b = 0; b < 32; ++b)
        mean[b] = ratio[b] / std::max(1, count[b]);
    for (int b = 0; b < 32; ++b) {
        double num = 0, den = 0;
        for (int j = 0; j < 32; ++j) {
            const double w = std::exp(-double((j - b) * (j - b)) / 16.0) * count[j];
            num += w * mean[j];
            den += w;
        }
        const double r = den > 0 ? num / den : 1.0;
        // A lambda of 0 keeps the smoothed ratio and 1 gives unity: 1.4 at 0.25 becomes 0.75 x 1.4
        // + 0.25 = 1.3.
        ratio[b] = (1 - lambda) * r + lambda;
    }
}

} // namespace

// Works in two stages. Sliders that are not relative move the parameters, and the rebuilt palette
// is scaled back toward the reference's levels by smoothed ratios. Relative sliders then start
// again from the original parameters and add their change on top. On return parameters holds the
// original values plus the relative moves only, and out is within 0 .. 255.
void SwatchModel::apply_sliders(ZShortVector& out, ZVector& parameters, const ZVector& values, int index,
                                const ZShortVector& reference, double lambda) const
{
    const ZVector kept(parameters);
    const auto value_of = [&](size_t s) { return int(s) < values.inq_count() ? values[int(s)] : 0.0; };
    bool acted = false;
    for (size_t s = 0; s < sliders.size(); ++s)
        if (value_of(s) != 0 && !sliders[s]->is_relative()) {
            sliders[s]->move_parameters(value_of(s), parameters);
            acted = true;
        }
    out.resize(0);
    const ZShortVector rebuilt = reconstruct(parameters, index);
    const int n = std::min(rebuilt.inq_count(), reference.inq_count());
    // With nothing moved the reference is taken as it is, since rebuilding it from the parameters
    // would lose what the basis cannot express.
    if (!acted || n == 0) {
        out = reference;
    } else if (!luminance_match) {
        std::vector<double> x(static_cast<size_t>(n));
        double ratio[32] = {};
        int count[32] = {};
        for (int k = 0; k < n; ++k) {
            x[size_t(k)] = std::clamp<double>(rebuilt[k], 1, 255);
            const int bin = std::min(31, int(x[size_t(k)] * 32 / 256));
            ratio[bin] += reference[k] / x[size_t(k)];
            ++count[bin];
        }
        smooth_ratios(ratio, count, lambda);
        out = ZShortVector(reference);
        for (int k = 0; k < n; ++k)
            out[k] = saturate_short(x[size_t(k)] * ratio[std::min(31, int(x[size_t(k)] * 32 / 256))]);
    } else {
        double ratio[32] = {};
        int count[32] = {};
        const auto lum = [](const ZShortVector& p, int i) {
            // B 50, G 100, R 150 gives (450 + 600 + 50) / 10 = 110, which bin_of puts in bin 13.
            return (3 * int(p[3 * i + 2]) + 6 * int(p[3 * i + 1]) + int(p[3 * i])) / 10;
        };
        const auto bin_of = [](int l) { return std::clamp((l * 32) >> 8, 0, 31); };
        for (int i = 0; i < n / 3; ++i) {
            const int lr = lum(rebuilt, i);
            // The floor of 8 keeps near-black colours from giving extreme ratios: reference 8 over
            // rebuilt 1 counts as 1, not 8.
            ratio[bin_of(lr)] += double(lum(reference, i)) / std::max(8, lr);
            ++count[bin_of(lr)];
        }
        smooth_ratios(ratio, count, lambda);
        out = ZShortVector(reference);
        for (int i = 0; i < n / 3; ++i) {
            // One ratio for all three channels changes the brightness and keeps their proportions,
            // apart from truncation and limits.
            const double r = ratio[bin_of(lum(rebuilt, i))];
            for (int c = 0; c < 3; ++c)
                out[3 * i + c] = int16_t(std::clamp(truncate_to_int32(rebuilt[3 * i + c] * r), -32768, 32767));
        }
    }

    // The first stage's moves are already in out, so the relative sliders must not start from
    // them.
    parameters = kept;
    bool relative_acted = false;
    for (size_t s = 0; s < sliders.size(); ++s)
        if (value_of(s) != 0 && sliders[s]->is_relative()) {
            sliders[s]->move_parameters(value_of(s), parameters);
            relative_acted = true;
        }
    if (relative_acted) {
        const ZShortVector moved = reconstruct(parameters, index);
        // Adds the difference from the reference: out 90, moved 130 and reference 120 give 100.
        for (int k = 0; k < out.inq_count() && k < moved.inq_count() && k < reference.inq_count(); ++k)
            out[k] = int16_t(std::clamp(int(out[k]) + int(moved[k]) - int(reference[k]), -32768, 32767));
    }
    for (int k = 0; k < out.inq_count(); ++k)
        out[k] = int16_t(std::clamp<int>(out[k], 0, 255));
}

// Recolours the image in place. The checks come before the first write, so false means an
// unchanged image. values holds one number per slider, with missing ones taken as 0.
bool SwatchModel::apply(int index, ZGeneralPixelMap& image, const ZGeneralPixelMap* mask, const ZVector& values,
                        double blend, double lambda, ZShortVector* out_palette) const
{
    if (index < 0 || index >= int(means.size()))
        return false;
    const bool sixteen = image.type == ZGeneralPixelMap::BGRA16;
    if (!image.has_pixels() || (!sixteen && image.type != ZGeneralPixelMap::BGRA8))
        return false;
    if (mask && (mask->width != image.width || mask->height != image.height || !mask->data ||
                 mask->type != (sixteen ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8)))
        return false;
    ZShortVector current;
    extract_palette(image, mask, current, 0.5, 0);
    // Must come before project, which pairs palette and mean by position.
    reorder_palette_to_match(current, palettes[size_t(index)], 3, 3);
    ZVector parameters = project(current, index);
    ZShortVector moved;
    apply_sliders(moved, parameters, values, index, current, lambda);
    if (sixteen)
        transfer_palette_colours_16(image, image, mask, moved, current, true);
    else
        transfer_palette_colours_8(image, image, mask, moved, current, true);
    if (out_palette)
        *out_palette = moved;
    // Moved 140, current 100 and blend 0.25 give a target of 35 + 75 = 110. The curves learnt from
    // it run on the image the cube has already changed. The mask has the opposite sense here: full
    // scale holds a pixel back, so the change falls where the mask is below full, or everywhere
    // without a mask.
    if (blend != 0) {
        ZShortVector target(moved.inq_count());
        for (int k = 0; k < moved.inq_count(); ++k)
            target[k] = int16_t(std::clamp(truncate_to_int32(moved[k] * blend) +
                                               truncate_to_int32(current[k] * (1 - blend)),
                                           -32768, 32767));
        if (sixteen)
            apply_channel_gain_curves_16(image, mask, target, current);
        else
            apply_channel_gain_curves_8(image, mask, target, current);
    }
    return true;
}
