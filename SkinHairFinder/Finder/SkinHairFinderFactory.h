#pragma once

// Installs the program-wide factory that makes the skin and hair finder for the face
// engine. Called once by main before any engine object exists. The finders themselves
// are not part of the program yet, so nothing is installed and the factory stays empty.
void install_skin_hair_finder_factory();
