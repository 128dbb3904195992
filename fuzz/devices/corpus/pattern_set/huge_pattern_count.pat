[General]
FileType=Actuator Pattern Set
PatternCount=2000000000
VoltageCount=1000
