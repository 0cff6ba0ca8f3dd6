# Writes the viewer's page as a C++ string: cmake -DIN=page.html -DOUT=page.cpp -P embed_page.cmake
file(READ ${IN} page)
file(WRITE ${OUT} "// Made from view_page.html at build time.\nnamespace view {\nextern const char kViewPage[];\nconst char kViewPage[] = R\"ixpage(${page})ixpage\";\n}\n")
