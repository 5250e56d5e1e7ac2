/* A library that holds only a deliverable's resource table (linked in from its resource
   object library), for the gallery to read as a data file until the deliverable itself is
   built. */
int kr_uigallery_table_holder;
