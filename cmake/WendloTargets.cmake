# wendlo_layer(NAME [BELOW LAYER ...]): the folder src/NAME as one layer of the app. Code in it
# sees, as "NAME/..." and "LAYER/...", only its own headers and those of the layers below it:
# its include root holds nothing but a link to its own folder, so an include that goes up or
# sideways does not compile. Its libraries may link only its own layer and those below
# (wendlo_check_layers).
function(wendlo_layer name)
  cmake_parse_arguments(ARG "" "" "BELOW" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/layers/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${name} ${root}/${name} SYMBOLIC)
  add_library(wendlo_layer_${name} INTERFACE)
  target_include_directories(wendlo_layer_${name} INTERFACE ${root})
  set_property(TARGET wendlo_layer_${name} PROPERTY WENDLO_LAYER ${name})
  set(below)
  foreach(layer IN LISTS ARG_BELOW)
    if(NOT TARGET wendlo_layer_${layer})
      message(FATAL_ERROR "layer ${name}: declare the layer ${layer} below it first")
    endif()
    target_link_libraries(wendlo_layer_${name} INTERFACE wendlo_layer_${layer})
    get_property(lower GLOBAL PROPERTY WENDLO_LAYERS_BELOW_${layer})
    list(APPEND below ${layer} ${lower})
  endforeach()
  list(REMOVE_DUPLICATES below)
  set_property(GLOBAL PROPERTY WENDLO_LAYERS_BELOW_${name} ${below})
endfunction()

# wendlo_in_layer(TARGET PUBLIC|INTERFACE): TARGET belongs to the layer of the folder being
# read (its first folder below src/) and sees that layer's headers.
function(wendlo_in_layer target scope)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" layer "${rel}")
  if(NOT TARGET wendlo_layer_${layer})
    message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR} is in no layer: declare src/${layer} with "
                        "wendlo_layer() in src/CMakeLists.txt")
  endif()
  set_property(TARGET ${target} PROPERTY WENDLO_LAYER ${layer})
  set_property(GLOBAL APPEND PROPERTY WENDLO_LAYERED_TARGETS ${target})
  target_link_libraries(${target} ${scope} wendlo_layer_${layer})
endfunction()

# wendlo_check_layers(): refuses, when the project is configured, a library that links one
# of a layer above or beside its own.
function(wendlo_check_layers)
  get_property(targets GLOBAL PROPERTY WENDLO_LAYERED_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(layer ${target} WENDLO_LAYER)
    get_property(below GLOBAL PROPERTY WENDLO_LAYERS_BELOW_${layer})
    get_target_property(links ${target} LINK_LIBRARIES)
    get_target_property(interface_links ${target} INTERFACE_LINK_LIBRARIES)
    set(all ${links} ${interface_links})
    list(REMOVE_DUPLICATES all)
    foreach(lib IN LISTS all)
      if(NOT TARGET "${lib}")
        continue()
      endif()
      get_target_property(to ${lib} WENDLO_LAYER)
      if(to AND NOT to STREQUAL layer AND NOT to IN_LIST below)
        message(SEND_ERROR "${target} (src/${layer}) links ${lib} (src/${to}): ${layer} may use "
                           "only ${layer} and the layers below it (${below})")
      endif()
    endforeach()
  endforeach()
endfunction()

# wendlo_library(NAME SOURCES ... [LIBS ...]): one small static library of the app, in the
# layer of the folder it is declared in.
function(wendlo_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  wendlo_in_layer(${name} PUBLIC)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# wendlo_test(NAME SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s]): one GoogleTest executable.
# Unit tests run offscreen; tests labelled "integration" or "desktop-apps" run inside
# tests/integration/desktop-session, tests labelled "wayland" inside
# tests/integration/wayland-session (as a Wayland client: QT_QPA_PLATFORM=wayland), tests
# labelled "kde" inside tests/integration/kde-session (likewise), tests
# labelled "gnome" inside tests/integration/gnome-session (offscreen: they open no window).
function(wendlo_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} wendlo_test_support GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  set(desktop FALSE)
  if("integration" IN_LIST ARG_LABELS OR "desktop-apps" IN_LIST ARG_LABELS)
    set(desktop TRUE)
  endif()
  set(wayland FALSE)
  if("wayland" IN_LIST ARG_LABELS)
    set(wayland TRUE)
  endif()
  set(kde FALSE)
  if("kde" IN_LIST ARG_LABELS)
    set(kde TRUE)
  endif()
  if(kde)
    # A private headless KWin with the real portals, session bus and sound server per executable.
    add_test(NAME ${name}
             COMMAND ${PROJECT_SOURCE_DIR}/tests/integration/kde-session $<TARGET_FILE:${name}>)
  elseif("gnome" IN_LIST ARG_LABELS)
    # GNOME 43's shell headless, with its portals and settings daemon, per executable.
    add_test(NAME ${name}
             COMMAND ${PROJECT_SOURCE_DIR}/tests/integration/gnome-session $<TARGET_FILE:${name}>)
  elseif(wayland)
    # A private headless sway, session bus with accessibility, and sound server per executable.
    add_test(NAME ${name}
             COMMAND ${PROJECT_SOURCE_DIR}/tests/integration/wayland-session $<TARGET_FILE:${name}>)
  elseif(desktop)
    # A private display, session bus with accessibility, and sound server per executable.
    add_test(NAME ${name}
             COMMAND ${PROJECT_SOURCE_DIR}/tests/integration/desktop-session $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(env "QT_QPA_PLATFORM=offscreen")
  if(desktop)
    set(env "")
  elseif(wayland OR kde)
    set(env "QT_QPA_PLATFORM=wayland")
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT}
                       ENVIRONMENT "${env}")
endfunction()

# wendlo_benchmark(NAME SOURCES ... [LIBS ...]): a Google Benchmark executable (not a test).
function(wendlo_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# wendlo_wayland_protocol(VAR xml): generates the client header and glue code of the protocol
# description `xml` into the current build folder's protocols/; VAR receives both files.
function(wendlo_wayland_protocol var xml)
  find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
  get_filename_component(name ${xml} NAME_WE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/protocols)
  add_custom_command(
    OUTPUT ${dir}/${name}-client-protocol.h ${dir}/${name}-protocol.c
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${dir}/${name}-client-protocol.h
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${dir}/${name}-protocol.c
    DEPENDS ${xml}
    VERBATIM)
  set(${var} ${dir}/${name}-protocol.c ${dir}/${name}-client-protocol.h PARENT_SCOPE)
endfunction()
