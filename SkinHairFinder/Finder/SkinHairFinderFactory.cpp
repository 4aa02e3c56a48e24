/*
 * Keeps one finder factory for the whole process and calls it on request. Setter, query and call
 * share it through stored_factory().
 */
#include "SkinHairFinder/Finder/SkinHairFinderFactory.h"

#include "SkinHairFinder/Finder/SkinHairFinderBase.h"

namespace {

SkinHairFinderFactoryFunction& stored_factory()
{
    // Built on first use, so static start-up code elsewhere can already install a function.
    static SkinHairFinderFactoryFunction factory;
    return factory;
}

} // namespace

void set_skin_hair_finder_factory(SkinHairFinderFactoryFunction factory)
{
    stored_factory() = std::move(factory);
}

bool has_skin_hair_finder_factory()
{
    return static_cast<bool>(stored_factory());
}

std::unique_ptr<SkinHairFinderBase> skin_hair_finder_factory(Beautifier3* engine)
{
    const SkinHairFinderFactoryFunction& factory = stored_factory();
    return factory ? factory(engine) : nullptr;
}
