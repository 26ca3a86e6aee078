-- Counts the polygons of a database and saves a copy of it in revision 15.7.
--   zelkon count.lua in.flt out.flt
zelk.openModel(arg[1])
zelk.selectAll("POLYGON")
print("polygons: " .. zelk.getNumSelectedPrimitives("POLYGON"))
if not zelk.saveModelAs(arg[2], 1570) then error("could not save " .. arg[2]) end
