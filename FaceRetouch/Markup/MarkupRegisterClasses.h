#pragma once

// Files the face markup's object classes in the object class registry; called once at
// start-up beside the utility library's registration, before any file is read.
void register_markup_classes();
