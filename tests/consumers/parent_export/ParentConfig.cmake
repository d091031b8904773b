include(CMakeFindDependencyMacro)
find_dependency(OrvixBase 1.0 CONFIG)
include("${CMAKE_CURRENT_LIST_DIR}/ParentTargets.cmake")
