# The page (ui/): npm ci when its packages are missing or the lock file
# changed, a Vite build into this build folder, and a generated C++ source
# holding every built file. Sets KILN_EMBEDDED_ASSETS to that source.

find_program(NPM npm REQUIRED)
set(UI_DIR ${CMAKE_SOURCE_DIR}/ui)
# Per build folder, so builds in several folders never share half-written files.
set(UI_DIST ${CMAKE_BINARY_DIR}/ui/dist)
set(UI_INSTALLED ${UI_DIR}/node_modules/.kiln-npm-ci.stamp)
set(KILN_EMBEDDED_ASSETS ${CMAKE_BINARY_DIR}/generated/embedded_assets.cc)

add_custom_command(
  OUTPUT ${UI_INSTALLED}
  COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error
  COMMAND ${CMAKE_COMMAND} -E touch ${UI_INSTALLED}
  DEPENDS ${UI_DIR}/package-lock.json ${UI_DIR}/package.json
  WORKING_DIRECTORY ${UI_DIR}
  COMMENT "Installing the page's packages (npm ci)"
  VERBATIM)

file(GLOB_RECURSE UI_SOURCES CONFIGURE_DEPENDS ${UI_DIR}/src/* ${UI_DIR}/public/*)
add_custom_command(
  OUTPUT ${UI_DIST}/index.html
  COMMAND ${NPM} run --silent build -- --outDir ${UI_DIST} --emptyOutDir --logLevel warn
  DEPENDS ${UI_INSTALLED} ${UI_SOURCES} ${UI_DIR}/index.html ${UI_DIR}/vite.config.ts ${UI_DIR}/tsconfig.json
          ${UI_DIR}/tailwind.config.js ${UI_DIR}/postcss.config.js
  WORKING_DIRECTORY ${UI_DIR}
  COMMENT "Building the page"
  VERBATIM)

add_custom_command(
  OUTPUT ${KILN_EMBEDDED_ASSETS}
  COMMAND ${CMAKE_COMMAND} -DDIST=${UI_DIST} -DOUTPUT=${KILN_EMBEDDED_ASSETS} -P ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cmake
  DEPENDS ${UI_DIST}/index.html ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cmake
  COMMENT "Embedding the page"
  VERBATIM)
