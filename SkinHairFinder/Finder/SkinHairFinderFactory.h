#pragma once

#include <functional>
#include <memory>

class Beautifier3;
class SkinHairFinderBase;

// The process-wide factory of skin and hair finders: the face engine hands it itself and
// owns the finder it gets back for one matte computation. It is empty until the program's
// start-up installs the function (install_skin_hair_finder_factory, beside the face engine),
// before any engine runs; afterwards it is only read.
using SkinHairFinderFactoryFunction = std::function<std::unique_ptr<SkinHairFinderBase>(Beautifier3* engine)>;

// Replaces the stored function (an empty one uninstalls).
void set_skin_hair_finder_factory(SkinHairFinderFactoryFunction factory);
bool has_skin_hair_finder_factory();
// A new finder for the engine; null while no factory is installed.
std::unique_ptr<SkinHairFinderBase> skin_hair_finder_factory(Beautifier3* engine);
