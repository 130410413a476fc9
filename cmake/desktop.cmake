# The desktop program: the GTK/WebKitGTK platform layer, the front end compiled into an asset table,
# and the `tamri` executable. Only src/framework/gtk, src/app/run.cpp and src/main.cpp use GTK.

pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 libsoup-3.0)
pkg_check_modules(GIO_UNIX REQUIRED IMPORTED_TARGET gio-unix-2.0)

file(GLOB TAMRI_SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/framework/gtk/*.cpp)
add_library(tamri_shell STATIC ${TAMRI_SHELL_SOURCES})
target_link_libraries(tamri_shell PUBLIC tamri_framework PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::GIO_UNIX)
tamri_note_layer(tamri_shell src/framework/gtk)

# The front end's build output, compiled in. By default the build runs the front end's own build first.
option(TAMRI_BUILD_FRONTEND "Build the front end (npm) before embedding it" ON)
set(TAMRI_FRONTEND_DIR ${CMAKE_SOURCE_DIR}/frontend)
set(TAMRI_FRONTEND_DIST ${TAMRI_FRONTEND_DIR}/dist CACHE PATH "The front end's build output to embed")
set(tamri_frontend_stamp)
if(TAMRI_BUILD_FRONTEND)
  file(GLOB_RECURSE tamri_frontend_inputs CONFIGURE_DEPENDS
       ${TAMRI_FRONTEND_DIR}/src/* ${TAMRI_FRONTEND_DIR}/public/*)
  list(APPEND tamri_frontend_inputs
       ${TAMRI_FRONTEND_DIR}/index.html ${TAMRI_FRONTEND_DIR}/package.json ${TAMRI_FRONTEND_DIR}/package-lock.json
       ${TAMRI_FRONTEND_DIR}/vite.config.ts ${TAMRI_FRONTEND_DIR}/tsconfig.json)
  # Vite reads the build settings (VITE_*) from the environment: each build notes them in a file that
  # changes only when they do, so a build for another server rebuilds the front end.
  set(tamri_frontend_settings "")
  foreach(name VITE_API_BASE_URL VITE_GOOGLE_AUTH_ENDPOINT VITE_GITHUB_AUTH_ENDPOINT VITE_SITE_BASE_URL)
    string(APPEND tamri_frontend_settings "${name}=$ENV{${name}}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/frontend-settings.txt CONTENT "${tamri_frontend_settings}")
  list(APPEND tamri_frontend_inputs ${CMAKE_BINARY_DIR}/frontend-settings.txt)
  set(tamri_frontend_stamp ${CMAKE_BINARY_DIR}/frontend.stamp)
  add_custom_command(
    OUTPUT ${tamri_frontend_stamp}
    COMMAND ${CMAKE_COMMAND} -DFRONTEND_DIR=${TAMRI_FRONTEND_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/build_frontend.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${tamri_frontend_stamp}
    DEPENDS ${tamri_frontend_inputs} ${CMAKE_SOURCE_DIR}/cmake/build_frontend.cmake
    COMMENT "Building the front end"
    USES_TERMINAL)
endif()

add_executable(embed_assets ${CMAKE_SOURCE_DIR}/tools/embed_assets.cpp)
target_link_libraries(embed_assets PRIVATE PkgConfig::BROTLI PkgConfig::SODIUM)

set(tamri_assets_dir ${CMAKE_BINARY_DIR}/generated/assets)
add_custom_command(
  OUTPUT ${tamri_assets_dir}/assets_table.cpp ${tamri_assets_dir}/assets.bin
  COMMAND embed_assets ${TAMRI_FRONTEND_DIST} ${tamri_assets_dir}
  DEPENDS embed_assets ${tamri_frontend_stamp}
  COMMENT "Embedding the front end")
set_source_files_properties(${tamri_assets_dir}/assets_table.cpp PROPERTIES
                            OBJECT_DEPENDS ${tamri_assets_dir}/assets.bin)
add_library(tamri_assets STATIC ${tamri_assets_dir}/assets_table.cpp)
target_include_directories(tamri_assets PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(tamri_assets PUBLIC tamri_framework)

# Start-up (run) and the entry point, shared by the program and the window tests.
add_library(tamri_run STATIC ${CMAKE_SOURCE_DIR}/src/app/run.cpp)
target_link_libraries(tamri_run PUBLIC tamri_shell tamri_features tamri_assets)
tamri_note_layer(tamri_run src/app)

add_executable(tamri ${CMAKE_SOURCE_DIR}/src/main.cpp)
target_link_libraries(tamri PRIVATE tamri_run)
