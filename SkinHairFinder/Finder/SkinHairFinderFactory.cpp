#include "SkinHairFinder/Finder/SkinHairFinderFactory.h"

void install_skin_hair_finder_factory()
{
}
