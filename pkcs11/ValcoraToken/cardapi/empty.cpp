// Delete this file with the first source of the layer.
